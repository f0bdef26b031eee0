#pragma once

// The video decoders' own warnings would break the form of the tool's messages: a video
// that cannot be read is told by the command instead. FFmpeg's are sent to OpenCV's log
// by the setting made here, read when the first video is opened (unless the user set
// it). Call before any video is opened.
void SilenceVideoDecoders();
