#pragma once

#include <memory>
#include <string>

#include "LogDatabase.h"

// The PostgreSQL database a connection URI names, over one connection. A connection lost
// during a transaction is made again once and the transaction run again. Throws
// TWagonLogError.
std::unique_ptr<TLogDatabase> OpenPostgresDatabase(const std::string& uri);
