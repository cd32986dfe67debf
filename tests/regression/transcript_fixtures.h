// The files the request script works on, made at run time below one folder so that
// every path in the transcript reads ${ROOT}/...:
//   music/<x>/...      one audio file per folder (a folder scan walks in the file
//                      system's own order, so a folder never holds two audio files),
//                      in each format the decoders take, tagged or not
//   music/junk/        what a scan must skip or refuse: text, garbage named .mp3, an
//                      empty .flac, a .wma, a FIFO named .mp3
//   bin/xdg-open       a stand-in that exits at once, so that the folder-showing
//                      commands open no window
//
//   auto made = make_transcript_fixtures(root);   // "" or what failed
//
// Thread contract: runs on the calling thread; spawns ffmpeg.
#pragma once

#include <filesystem>
#include <string>

namespace velko_regression {

std::string make_transcript_fixtures(const std::filesystem::path& root);

}  // namespace velko_regression
