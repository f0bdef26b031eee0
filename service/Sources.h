/*
 * Declares one opener for each way of reading frames, all giving the caller ownership of a
 * TFrameSource.
 */
#pragma once

// The kinds of frame source, each made by its own file.

#include <atomic>
#include <memory>
#include <string>

#include "log/WagonLog.h"
#include "service/FrameSource.h"

// The source keeps a reference to stop, so the flag must outlive it.
std::unique_ptr<TFrameSource> OpenVideoFileSource(const std::string& file, const std::atomic<bool>& stop);
std::unique_ptr<TFrameSource> OpenFolderSource(const std::string& folder, const std::atomic<bool>& stop,
                                               TSourceReport report);
// Calls report on the source's own thread.
std::unique_ptr<TFrameSource> OpenLiveSource(const std::string& source, TSourceKind kind,
                                             const std::atomic<bool>& stop, TSourceReport report,
                                             TReconnectBackoff backoff);
