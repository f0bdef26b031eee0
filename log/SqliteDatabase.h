#pragma once

#include <memory>
#include <string>

#include "LogDatabase.h"

// The SQLite file at `path`, made when missing, in WAL mode, with a few seconds' wait for
// another writer. A path that is not a regular file, a file that is not a SQLite
// database and another program's database are refused before anything is written to
// them. Throws TWagonLogError.
std::unique_ptr<TLogDatabase> OpenSqliteDatabase(const std::string& path);
