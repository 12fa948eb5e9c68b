#pragma once

// What the Confirmation box returns.
enum class ConfirmationAnswer {
    // The box could not be shown.
    NotShown = 0,
    Yes = 6,
    No = 7,
};
