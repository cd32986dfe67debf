/*
 * Changes the text fields and front cover of an audio file through TagLib, one writer per file at
 * a time. tag_audio_file takes the file's lock, opens the file, rejects what it cannot read or
 * write, then branches on TagLib's concrete file type. A branch edits the tag in memory, measures
 * the result against the format's size limit when a cover is given, and saves only if it fits. The
 * cover helpers share one pattern: the new picture replaces the first one and the others keep
 * their order. cover_from_text builds the picture that goes in, and cover_label_mime picks the
 * type it is stored under.
 */
#include "media/tag_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "media/cover_art.h"
#include "media/tag_file.h"
#include "media/tag_size_limits.h"
#include "support/base64.h"

namespace app_lib::media {

namespace {

// The encoding is named because TagLib reads a std::string as Latin-1 by default, which would
// garble non-ASCII text.
TagLib::String utf8(const std::string& s) {
  return TagLib::String(s, TagLib::String::UTF8);
}
// The length is passed explicitly, so zero bytes inside picture data do not cut it short.
TagLib::ByteVector bytes_of(const std::string& s) {
  return TagLib::ByteVector(s.data(), static_cast<unsigned int>(s.size()));
}

// One mutex per file, alive while some writer holds it.
std::shared_ptr<std::mutex> file_lock(const std::string& path) {
  // Guards the map only. It is released on return, before the caller locks the file's own mutex,
  // so a slow save of one file does not hold up the lookup for another.
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> registry;
  std::error_code ec;
  // Two spellings of one path, such as "/rec/a.mp3" and "/rec/../rec/a.mp3", must meet at the same
  // mutex. If the path cannot be resolved, the text as given is the key.
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec || key.empty()) key = path;
  std::lock_guard lock(registry_mutex);
  // Entries whose last writer has gone are dropped on each call, so the map does not grow with the
  // number of files ever tagged.
  for (auto it = registry.begin(); it != registry.end();) it = it->second.expired() ? registry.erase(it) : ++it;
  auto& slot = registry[key];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  return held;
}

// Root may write any file; a file without any write permission bit still
// counts as read-only, so the operator's protection holds for every user.
bool is_read_only(const std::string& path) {
  struct stat info;
  // A failed stat is not reported as read-only; the caller goes on and opening the file gives the
  // reason.
  if (::stat(path.c_str(), &info) != 0) return false;
  return ::access(path.c_str(), W_OK) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// An absent value skips its setter and so keeps what the tag holds. A value that is present but
// empty still reaches the setter. Nothing is on disk until the caller saves.
void set_fields(TagLib::Tag* tag, const TagValues& v) {
  if (v.title) tag->setTitle(utf8(*v.title));
  if (v.artist) tag->setArtist(utf8(*v.artist));
  if (v.album) tag->setAlbum(utf8(*v.album));
  if (v.genre) tag->setGenre(utf8(*v.genre));
  if (v.year) tag->setYear(*v.year);
}

// With pictures [A, B, C] the tag ends up holding [new, B, C]. The tag owns the frames handed to
// addFrame, so the new frame is not freed here.
void put_id3v2_cover(TagLib::ID3v2::Tag* tag, const CoverPicture& cover) {
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  frame->setMimeType(utf8(cover_label_mime(cover)));
  frame->setPicture(bytes_of(cover.bytes));
  frame->setTextEncoding(TagLib::String::UTF8);
  // Frames are kept in order: the new picture takes the first picture's place.
  std::vector<TagLib::ID3v2::Frame*> rest;
  // A copy of the list, since removeFrame changes the tag's own list during the loop. Passing
  // false detaches a frame without deleting it, which lets B and C be added again.
  auto existing = tag->frameList("APIC");
  for (auto* f : existing) tag->removeFrame(f, false);
  bool first = true;
  for (auto* f : existing) {
    if (first) {
      // The replaced frame no longer belongs to the tag, so it has to be freed by hand.
      delete f;
      first = false;
    } else {
      rest.push_back(f);
    }
  }
  tag->addFrame(frame);
  for (auto* f : rest) tag->addFrame(f);
}

TagLib::FLAC::Picture* flac_picture(const CoverPicture& cover) {
  auto* p = new TagLib::FLAC::Picture;
  p->setType(TagLib::FLAC::Picture::FrontCover);
  p->setMimeType(utf8(cover_label_mime(cover)));
  p->setData(bytes_of(cover.bytes));
  return p;
}

// Puts the cover first when `overflow` (the format's limit) lets its picture in.
template <class Owner, class Overflow>
std::optional<std::string> put_flac_cover(Owner* owner, const CoverPicture& cover, Overflow overflow) {
  // The unique_ptr frees the picture when the limit refuses it; release() below hands it over to
  // the owner. The check comes before the first removePicture, so a refusal leaves the existing
  // pictures in place.
  std::unique_ptr<TagLib::FLAC::Picture> picture(flac_picture(cover));
  if (auto too_big = overflow(*picture)) return too_big;
  auto existing = owner->pictureList();
  // The pictures are detached without being deleted, because all but the first are added back
  // behind the new one.
  for (auto* p : existing) owner->removePicture(p, false);
  owner->addPicture(picture.release());
  bool first = true;
  for (auto* p : existing) {
    if (first) {
      delete p;
      first = false;
    } else {
      owner->addPicture(p);
    }
  }
  return std::nullopt;
}

// The ID3v2 tag's size before it is changed (0 when the file has none).
std::uint64_t stored_id3v2_bytes(bool has_tag, const TagLib::ID3v2::Tag* tag) {
  return has_tag && tag ? tag->header()->completeTagSize() : 0;
}

// Replaces the first entry of "covr", or creates the item when there is none; further covers stay
// behind it. A label without a matching case here, such as "image/webp", is stored as Unknown.
void put_mp4_cover(TagLib::MP4::Tag* tag, const CoverPicture& cover) {
  std::string mime = cover_label_mime(cover);
  auto format = mime == "image/png"    ? TagLib::MP4::CoverArt::PNG
                : mime == "image/jpeg" ? TagLib::MP4::CoverArt::JPEG
                : mime == "image/gif"  ? TagLib::MP4::CoverArt::GIF
                : mime == "image/bmp"  ? TagLib::MP4::CoverArt::BMP
                                       : TagLib::MP4::CoverArt::Unknown;
  TagLib::MP4::CoverArt art(format, bytes_of(cover.bytes));
  TagLib::MP4::CoverArtList list;
  if (tag->contains("covr")) list = tag->item("covr").toCoverArtList();
  if (list.isEmpty())
    list.append(art);
  else
    *list.begin() = art;
  tag->setItem("covr", TagLib::MP4::Item(list));
}

}  // namespace

std::optional<CoverPicture> cover_from_text(std::string_view text) {
  constexpr std::string_view kMarker = ";base64,";
  std::string mime = "image/jpeg";
  std::string_view payload = text;
  auto marker = text.find(kMarker);
  // A marker inside the first five characters leaves no MIME text: the whole
  // text is then read as bare Base64, which it cannot be.
  if (marker != std::string_view::npos && marker >= 5) {
    // In "data:image/png;base64,AAAA" the marker is at 14, so the MIME text is the 9 characters
    // from 5, "image/png", and the payload starts at 14 + 8 = 22.
    mime = std::string(text.substr(5, marker - 5));
    payload = text.substr(marker + kMarker.size());
  }
  auto bytes = support::base64_decode(payload);
  if (!bytes) return std::nullopt;
  return CoverPicture{std::move(*bytes), std::move(mime)};
}

// What the bytes show wins over the stated type. Without a known signature only two answers are
// possible: "image/png" if the text contains "png", otherwise "image/jpeg", even for a stated
// "image/webp".
std::string cover_label_mime(const CoverPicture& cover) {
  if (auto real = image_mime_from_bytes(cover.bytes)) return *real;
  return cover.mime.find("png") != std::string::npos ? "image/png" : "image/jpeg";
}

namespace metadata {

std::expected<void, std::string> tag_audio_file(const std::string& path, const TagValues& v) {
  // Declared before the guard so that it is destroyed after it: the registry keeps only a weak
  // pointer, and the mutex must outlive its unlocking.
  auto lock_holder = file_lock(path);
  std::lock_guard lock(*lock_holder);

  if (::access(path.c_str(), F_OK) != 0) return std::unexpected(fmt::format("File not found: {}", path));
  // A read-only file is still opened, for reading, so a damaged one is reported as damaged rather
  // than as read-only.
  const bool read_only = is_read_only(path);
  // Audio properties are read too: TagLib takes any bytes for MPEG, and a
  // file without a single audio frame must not be "tagged" into a fake MP3.
  auto opened = TagFile::open(path, read_only ? TagFile::Access::Read : TagFile::Access::ReadWrite,
                              {.read = true, .style = TagLib::AudioProperties::Fast});
  if (!opened) return std::unexpected(fmt::format("Could not read the tags of {}: {}", path, opened.error()));
  TagLib::FileRef& ref = (*opened)->ref();
  if (!(*opened)->valid() || !ref.audioProperties() || ref.audioProperties()->sampleRate() <= 0)
    return std::unexpected(fmt::format("Could not read the tags of {}: unknown or damaged file", path));
  // The second test catches a file that TagLib itself could only open for reading.
  if (read_only || ref.file()->readOnly())
    return std::unexpected(fmt::format("Could not write the tags of {}: the file is read-only", path));

  TagLib::File* file = ref.file();
  // Clamped first, because a negative length cast to unsigned would become a huge size.
  const auto file_size = static_cast<std::uint64_t>(std::max<long>(file->length(), 0));
  // Every check runs before the save: a tag the format cannot hold leaves the file as it was.
  std::optional<std::string> too_big;
  bool saved = false;
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) {
    auto* tag = mp3->ID3v2Tag(true);
    if (!tag) return std::unexpected(std::string("Failed to initialize tag"));
    set_fields(tag, v);
    if (v.cover) {
      put_id3v2_cover(tag, *v.cover);
      // Measured on the rendered tag after the text fields and cover are set, so the limit applies
      // to everything that would be written.
      too_big = id3v2_tag_overflow(tag->render(TagLib::ID3v2::v4).size());
    }
    // The && keeps save from running once a limit is exceeded. StripNone leaves the file's other
    // tags in place, and DoNotDuplicate stops TagLib from copying values between ID3v2 and ID3v1.
    saved = !too_big && mp3->save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                                  TagLib::File::DoNotDuplicate);
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    auto* tag = flac->xiphComment(true);
    if (!tag) return std::unexpected(std::string("Failed to initialize tag"));
    set_fields(tag, v);
    // FLAC keeps pictures in blocks of the file, so the file is the owner here; for Vorbis and
    // Opus below, the comment itself holds them.
    if (v.cover) too_big = put_flac_cover(flac, *v.cover, flac_block_overflow);
    saved = !too_big && flac->save();
  } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    auto* tag = vorbis->tag();
    if (!tag) return std::unexpected(std::string("Failed to initialize tag"));
    set_fields(tag, v);
    if (v.cover) too_big = put_flac_cover(tag, *v.cover, vorbis_comment_overflow);
    saved = !too_big && vorbis->save();
  } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
    auto* tag = opus->tag();
    if (!tag) return std::unexpected(std::string("Failed to initialize tag"));
    set_fields(tag, v);
    if (v.cover) too_big = put_flac_cover(tag, *v.cover, vorbis_comment_overflow);
    saved = !too_big && opus->save();
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    auto* tag = mp4->tag();
    if (!tag) return std::unexpected(std::string("Failed to initialize tag"));
    set_fields(tag, v);
    if (v.cover) {
      // Checked from the picture's byte count before the tag is given the cover, unlike the ID3v2
      // branches, which measure a rendered tag.
      too_big = mp4_atom_overflow(*mp4, file_size, v.cover->bytes.size());
      if (!too_big) put_mp4_cover(tag, *v.cover);
    }
    saved = !too_big && mp4->save();
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    auto* tag = wav->ID3v2Tag();
    if (!tag) return std::unexpected(std::string("Failed to initialize tag"));
    set_fields(tag, v);
    if (v.cover) {
      // Must be read before the new tag is rendered: it stands for the bytes already counted in
      // file_size, which the new tag replaces.
      const std::uint64_t old_bytes = stored_id3v2_bytes(wav->hasID3v2Tag(), tag);
      put_id3v2_cover(tag, *v.cover);
      const std::uint64_t new_bytes = tag->render(TagLib::ID3v2::v4).size();
      // or_else asks for the chunk limit only when the tag limit raised no objection, so the first
      // reason found is the one reported.
      too_big = id3v2_tag_overflow(new_bytes).or_else(
          [&] { return riff_chunk_overflow("a RIFF chunk", file_size, old_bytes, new_bytes); });
    }
    saved = !too_big && wav->save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4);
  } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    auto* tag = aiff->tag();
    if (!tag) return std::unexpected(std::string("Failed to initialize tag"));
    set_fields(tag, v);
    if (v.cover) {
      const std::uint64_t old_bytes = stored_id3v2_bytes(aiff->hasID3v2Tag(), tag);
      put_id3v2_cover(tag, *v.cover);
      const std::uint64_t new_bytes = tag->render(TagLib::ID3v2::v4).size();
      too_big = id3v2_tag_overflow(new_bytes).or_else(
          [&] { return riff_chunk_overflow("a FORM chunk", file_size, old_bytes, new_bytes); });
    }
    saved = !too_big && aiff->save(TagLib::ID3v2::v4);
  } else {
    auto* tag = file->tag();
    if (!tag) return std::unexpected(std::string("Failed to initialize tag"));
    set_fields(tag, v);
    saved = file->save();
  }
  // Tested before `saved`, which is also false in this case, so that the caller gets the limit's
  // text and not the general message.
  if (too_big) return std::unexpected(fmt::format("Could not write the tags of {}: {}", path, *too_big));
  if (!saved) return std::unexpected(fmt::format("Could not write the tags of {}", path));
  return {};
}

}  // namespace metadata
}  // namespace app_lib::media
