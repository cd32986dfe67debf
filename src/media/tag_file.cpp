#include "media/tag_file.h"

#include <taglib/tfilestream.h>

#include "support/regular_file.h"

namespace app_lib::media {

// TagLib's file stream over our descriptor (it closes it), answering the path as its
// name so that TagLib tells the format from the extension first.
class TagFile::Stream : public TagLib::FileStream {
 public:
  Stream(int fd, bool read_only, std::string path) : TagLib::FileStream(fd, read_only), path_(std::move(path)) {}
  TagLib::FileName name() const override { return path_.c_str(); }

 private:
  std::string path_;
};

std::expected<std::unique_ptr<TagFile>, std::string> TagFile::open(const std::string& path, Access access,
                                                                   TagAudioProperties properties) {
  const bool read_only = access == Access::Read;
  auto fd = support::open_regular_file(path, read_only ? support::FileMode::Read : support::FileMode::Update);
  if (!fd) return std::unexpected(fd.error());
  std::unique_ptr<TagFile> file(new TagFile());
  file->stream_ = std::make_unique<Stream>(fd->release(), read_only, path);
  if (!file->stream_->isOpen()) return std::unexpected(std::string("the file could not be read"));
  file->ref_ = TagLib::FileRef(file->stream_.get(), properties.read, properties.style);
  return file;
}

TagFile::~TagFile() = default;

}  // namespace app_lib::media
