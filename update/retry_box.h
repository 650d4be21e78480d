// The staged update's retry box: a modal message box without owner, with Retry and Cancel.
#pragma once

#include <QString>

namespace stagedupdate {

// Shows "Update error!" / "Failed to update qcef :(\n<destination> is not accessible." with the error icon;
// true when the user chose Retry.
bool askRetryWithMessageBox(const QString& destination);

} // namespace stagedupdate
