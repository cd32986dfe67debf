// Opening an audio file for TagLib through the program's regular-file check: TagLib
// itself would open any path with a blocking open (a FIFO hangs it, /dev/zero feeds it
// without end), so it is handed a stream over a descriptor we opened.
//
//   auto file = TagFile::open(path, TagFile::Access::Read);   // expected<unique_ptr<TagFile>, string>
//   if (!file) return nothing;                                  // "Not a regular file", ...
//   TagLib::FileRef& ref = (*file)->ref();                      // isNull() when TagLib knows no such format
//
// The format is told from the path's extension, then from the content, as TagLib does
// for a path.
// Thread contract: one object per thread; blocking file I/O.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <taglib/fileref.h>

namespace app_lib::media {

// Whether TagLib also reads the audio properties (length, rate), and how thoroughly.
struct TagAudioProperties {
  bool read = false;
  TagLib::AudioProperties::ReadStyle style = TagLib::AudioProperties::Average;
};

class TagFile {
 public:
  enum class Access { Read, ReadWrite };

  static std::expected<std::unique_ptr<TagFile>, std::string> open(const std::string& path, Access access,
                                                                   TagAudioProperties properties = {});
  ~TagFile();
  TagFile(const TagFile&) = delete;
  TagFile& operator=(const TagFile&) = delete;

  TagLib::FileRef& ref() { return ref_; }
  // TagLib read the file as a format it knows.
  bool valid() const { return !ref_.isNull() && ref_.file()->isValid(); }

 private:
  class Stream;
  TagFile() = default;
  std::unique_ptr<Stream> stream_;  // outlives ref_, which does not own it
  TagLib::FileRef ref_;
};

}  // namespace app_lib::media
