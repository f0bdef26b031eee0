/*
 * Silences OpenCV's log and sets FFmpeg's level unless the environment has one.
 */
#include "VideoDecoderMessages.h"

#include <stdlib.h>

#include <opencv2/core/utils/logger.hpp>

void SilenceVideoDecoders()
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    ::setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);  // AV_LOG_QUIET
}
