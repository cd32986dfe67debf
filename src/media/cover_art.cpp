/*
 * Opens an audio file through TagLib, gathers the pictures of one of its tags into a flat list,
 * picks one and returns it as a base64 data URL. Each container type has its own branch that
 * copies picture type, MIME text and bytes into a common record, so the choice afterwards needs no
 * knowledge of the format. Telling an image by its leading bytes is a separate function that the
 * extraction does not call: the type in the URL comes from what the tag states.
 */
#include "media/cover_art.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <vector>

#include "media/tag_file.h"
#include "support/base64.h"

namespace app_lib::media {

namespace {

constexpr int kFrontCover = 3;  // the picture type of a front cover in ID3v2 and FLAC

struct Picture {
  int type = 0;
  std::string mime;
  std::string data;
};

// The size is passed along because image data holds zero bytes, at which a plain C string would
// end.
std::string to_bytes(const TagLib::ByteVector& v) {
  return std::string(v.data(), v.size());
}

void add_id3v2(TagLib::ID3v2::Tag* tag, std::vector<Picture>& out) {
  if (!tag) return;
  for (auto* frame : tag->frameList("APIC")) {
    auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    // The list holds base-class pointers, so a frame that is not an attached picture is skipped.
    if (!apic) continue;
    out.push_back({static_cast<int>(apic->type()), apic->mimeType().to8Bit(true), to_bytes(apic->picture())});
  }
}

void add_flac(const TagLib::List<TagLib::FLAC::Picture*>& list, std::vector<Picture>& out) {
  for (auto* p : list) out.push_back({static_cast<int>(p->type()), p->mimeType().to8Bit(true), to_bytes(p->data())});
}

std::string mp4_mime(TagLib::MP4::CoverArt::Format f) {
  switch (f) {
    case TagLib::MP4::CoverArt::JPEG:
      return "image/jpeg";
    case TagLib::MP4::CoverArt::PNG:
      return "image/png";
    case TagLib::MP4::CoverArt::GIF:
      return "image/gif";
    case TagLib::MP4::CoverArt::BMP:
      return "image/bmp";
    default:
      return "";
  }
}

// The pictures of the tag a reader would take: the primary one, else the first.
std::vector<Picture> primary_pictures(TagLib::File* file) {
  std::vector<Picture> out;
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (mp3->hasID3v2Tag()) add_id3v2(mp3->ID3v2Tag(), out);
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    // An ID3v2 tag in a FLAC file counts only when there is no Vorbis comment. Pictures can sit
    // both in FLAC's own blocks and inside the comment; the blocks go first, so they win a tie for
    // front cover.
    if (flac->hasXiphComment() || !flac->hasID3v2Tag()) {
      add_flac(flac->pictureList(), out);
      if (flac->hasXiphComment()) add_flac(flac->xiphComment()->pictureList(), out);
    } else {
      add_id3v2(flac->ID3v2Tag(), out);
    }
  } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    if (vorbis->tag()) add_flac(vorbis->tag()->pictureList(), out);
  } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
    if (opus->tag()) add_flac(opus->tag()->pictureList(), out);
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    if (mp4->hasMP4Tag() && mp4->tag()->contains("covr")) {
      for (auto& c : mp4->tag()->item("covr").toCoverArtList())
        out.push_back({0, mp4_mime(c.format()), to_bytes(c.data())});
    }
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (wav->hasID3v2Tag()) add_id3v2(wav->ID3v2Tag(), out);
  } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    if (aiff->hasID3v2Tag()) add_id3v2(aiff->tag(), out);
  }
  return out;
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
  // substr shortens the count to what is there, so input shorter than the prefix compares unequal.
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<std::string> image_mime_from_bytes(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) return "image/gif";
  // RIFF also opens WAV files, so the form name at offset 8 decides; the size check keeps that
  // substr in range.
  if (b.size() >= 12 && starts_with(b, "RIFF"sv) && b.substr(8, 4) == "WEBP"sv) return "image/webp";
  if (starts_with(b, "BM"sv) && b.size() >= 14) return "image/bmp";
  return std::nullopt;
}

namespace metadata {

std::optional<std::string> extract_cover_art(const std::string& path) {
  auto file = TagFile::open(path, TagFile::Access::Read);
  if (!file || !(*file)->valid()) return std::nullopt;
  auto pictures = primary_pictures((*file)->ref().file());
  if (pictures.empty()) return std::nullopt;
  // The first front cover wins, else the first picture: types 4, 3, 3 choose the second entry. The
  // pointer looks into the list, which must not change from here on.
  const Picture* chosen = &pictures.front();
  for (const auto& p : pictures)
    if (p.type == kFrontCover) {
      chosen = &p;
      break;
    }
  // Only text starting with image/ is kept. Anything else, such as the empty string for an unknown
  // MP4 format, becomes image/jpeg.
  std::string mime = chosen->mime.rfind("image/", 0) == 0 ? chosen->mime : "image/jpeg";
  return "data:" + mime + ";base64," + support::base64_encode(chosen->data);
}

}  // namespace metadata
}  // namespace app_lib::media
