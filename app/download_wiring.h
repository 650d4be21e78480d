// Wiring of downloads and updates into the main window: "DownloadFile", "UpdateFirmware" and "ExecuteUpdate--",
// the downloads list and the "onUpdateFirmware" sender.
#pragma once

class Window;

// Wires the page functions into window; they live as long as the window's handlers.
void attachDownloads(Window* window);
