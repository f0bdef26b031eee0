#pragma once

// A request the service refuses: its status (4xx or 5xx) and what was wrong, which the
// client gets as {"error": "..."}. Handlers throw it; the server turns it into the answer.

#include <stdexcept>
#include <string>

class THttpError : public std::runtime_error {
public:
    THttpError(int status, const std::string& message)
        : std::runtime_error(message), Status(status)
    {
    }

    int Status;
};
