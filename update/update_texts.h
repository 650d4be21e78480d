// Texts of the package and staged-update code that the page, the log or the user sees, kept in one place.
#pragma once

namespace updatetext {

// Replies of the page function "UnPackFile".
inline constexpr char kUnpackSucceeded[] = "success!";
inline constexpr char kUnpackFailed[] = "failed!";

// Log lines of the staged update copy.
inline constexpr char kDestinationPath[] = "des path is";
inline constexpr char kParsingFolder[] = "Parsing dir  in update tree..";
inline constexpr char kListingFailed[] = "Error: failed to find update files :(";
inline constexpr char kListingNextFailed[] = "Error: failed to find next update file :(";
inline constexpr char kCopyFailed[] = "Error: failed to copy, asking to retry..";
inline constexpr char kUpdateCopied[] = "move html succeed! Clearing folder..";
inline constexpr char kProgramFileRefused[] = "Error: update files hold a program file, nothing copied";

// The retry box of the staged update copy; "%s" stands for the destination path.
inline constexpr char kRetryCaption[] = "Update error!";
inline constexpr char kRetryText[] = "Failed to update qcef :(\n%s is not accessible.";

} // namespace updatetext
