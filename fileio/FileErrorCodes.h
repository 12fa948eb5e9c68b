#pragma once

// Why a read or a write was refused where the system gave no errno of its
// own; beside errno values, which are positive.
inline constexpr int NotRegularFileError = -1;
// The file examined first was no longer there when it was opened to be written.
inline constexpr int FileReplacedError = -2;
// The file is one through which the system shows or sets its own state (/proc, /sys, /dev).
inline constexpr int SystemFileError = -3;
