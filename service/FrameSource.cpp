/*
 * Works out from the source text, and from what stat says of it, which kind of frame source is
 * meant, then hands it to the opener for that kind.
 */
#include "service/FrameSource.h"

#include <sys/stat.h>

#include <regex>

#include "Sources.h"

TSourceKind KindOfSource(const std::string& source)
{
    static const std::regex url("^[A-Za-z][A-Za-z0-9+.-]*://.*");
    // Tested before stat, so that text with a scheme and :// is never looked up on disk.
    if (std::regex_match(source, url))
        return TSourceKind::Stream;
    struct stat status {};
    if (::stat(source.c_str(), &status) == 0) {
        if (S_ISCHR(status.st_mode))
            return TSourceKind::Device;
        if (S_ISDIR(status.st_mode))
            return TSourceKind::Folder;
    }
    // A regular file and a path that stat fails on both end here; the video opener is left to
    // judge them.
    return TSourceKind::VideoFile;
}

std::unique_ptr<TFrameSource> OpenFrameSource(const std::string& source, const std::atomic<bool>& stop,
                                              TSourceReport report, TReconnectBackoff backoff)
{
    const TSourceKind kind = KindOfSource(source);
    switch (kind) {
    case TSourceKind::VideoFile:
        return OpenVideoFileSource(source, stop);
    case TSourceKind::Folder:
        return OpenFolderSource(source, stop, std::move(report));
    case TSourceKind::Stream:
    case TSourceKind::Device:
        return OpenLiveSource(source, kind, stop, std::move(report), backoff);
    }
    throw TFrameSourceError(source + ": not a source of frames");
}
