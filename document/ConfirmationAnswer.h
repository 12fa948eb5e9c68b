#pragma once

// What the Confirmation box returns.
namespace ConfirmationAnswer {

inline constexpr int Yes = 6;
inline constexpr int No = 7;
// The box could not be shown.
inline constexpr int NotShown = 0;

}
