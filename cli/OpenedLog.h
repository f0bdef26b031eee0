#pragma once

// The wagon log a command names, opened.

#include <iosfwd>
#include <memory>
#include <string>

#include "log/WagonLog.h"

// Nothing when it cannot be opened, the refusal written to err as "railnum: WHERE: fault".
std::unique_ptr<TWagonLog> OpenWagonLogOrReport(const std::string& where, std::ostream& err);
