#include "media/tags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "media/tag_file.h"
#include "support/text.h"

namespace app_lib::media {

namespace {

// Several values of one item (an ID3v2.4 list, repeated Vorbis fields, an MP4 or APE list)
// read as one text joined the same way whatever the format, as MP4 items read.
constexpr std::string_view kValueJoin = ", ";

// TagLib's Tag::properties is not virtual: ask the concrete tag for its item map.
TagLib::PropertyMap properties_of(const TagLib::Tag* tag) {
  if (auto* t = dynamic_cast<const TagLib::ID3v2::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::Ogg::XiphComment*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::MP4::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::APE::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::RIFF::Info::Tag*>(tag)) return t->properties();
  if (auto* t = dynamic_cast<const TagLib::ID3v1::Tag*>(tag)) return t->properties();
  return tag->properties();
}

// The item's non-empty values in the tag's order, each once.
std::vector<std::string> values_of(const TagLib::PropertyMap& properties, const char* key) {
  std::vector<std::string> out;
  auto it = properties.find(key);
  if (it == properties.end()) return out;
  for (const TagLib::String& value : it->second) {
    std::string text = value.to8Bit(true);
    if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

std::optional<std::string> joined(const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  std::string out = values.front();
  for (std::size_t i = 1; i < values.size(); ++i) out.append(kValueJoin).append(values[i]);
  return out;
}

std::optional<std::string> first_property(const TagLib::PropertyMap& properties, const char* key) {
  auto it = properties.find(key);
  if (it == properties.end() || it->second.isEmpty()) return std::nullopt;
  return it->second.front().to8Bit(true);
}

// Whether the tag holds any of the items read here.
bool carries_items(const TagLib::Tag* tag) {
  if (!tag->title().isEmpty() || !tag->artist().isEmpty() || !tag->album().isEmpty() || !tag->genre().isEmpty() ||
      tag->year() != 0) {
    return true;
  }
  const TagLib::PropertyMap properties = properties_of(tag);
  return first_property(properties, "BPM") || first_property(properties, "INITIALKEY");
}

// The format's main tag when the file has it, else the first other tag it holds. A tag
// holding none of the items read (an encoder's ID3v2 tag naming only itself) does not count:
// the items are then in the next one.
const TagLib::Tag* choose_tag(TagLib::File* file) {
  auto usable = [](const TagLib::Tag* tag) { return tag && carries_items(tag); };
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (mpeg->hasID3v2Tag() && usable(mpeg->ID3v2Tag())) return mpeg->ID3v2Tag();
    if (mpeg->hasAPETag() && usable(mpeg->APETag())) return mpeg->APETag();
    if (mpeg->hasID3v1Tag() && usable(mpeg->ID3v1Tag())) return mpeg->ID3v1Tag();
    return nullptr;
  }
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    if (flac->hasXiphComment() && usable(flac->xiphComment())) return flac->xiphComment();
    if (flac->hasID3v2Tag() && usable(flac->ID3v2Tag())) return flac->ID3v2Tag();
    if (flac->hasID3v1Tag() && usable(flac->ID3v1Tag())) return flac->ID3v1Tag();
    return nullptr;
  }
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (wav->hasID3v2Tag() && usable(wav->ID3v2Tag())) return wav->ID3v2Tag();
    if (wav->hasInfoTag() && usable(wav->InfoTag())) return wav->InfoTag();
    return nullptr;
  }
  if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    return aiff->hasID3v2Tag() && usable(aiff->tag()) ? aiff->tag() : nullptr;
  }
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    return mp4->hasMP4Tag() && usable(mp4->tag()) ? mp4->tag() : nullptr;
  }
  const TagLib::Tag* tag = file->tag();  // Ogg: its Vorbis comment
  return usable(tag) ? tag : nullptr;
}

std::optional<float> parse_tempo(std::string_view text) {
  text = support::trim_view(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0.0f;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

RawTags read_tags(const std::string& path) {
  RawTags tags;
  auto file = TagFile::open(path, TagFile::Access::Read);
  if (!file || !(*file)->valid()) return tags;
  const TagLib::Tag* tag = choose_tag((*file)->ref().file());
  if (!tag) return tags;

  const TagLib::PropertyMap properties = properties_of(tag);
  if (auto key = first_property(properties, "INITIALKEY")) {
    auto trimmed = support::trim_view(*key);
    if (!trimmed.empty()) tags.key = std::string(trimmed);
  }
  if (auto bpm = first_property(properties, "BPM")) tags.tempo = parse_tempo(*bpm);
  tags.title = joined(values_of(properties, "TITLE"));
  tags.artist = joined(values_of(properties, "ARTIST"));
  tags.album = joined(values_of(properties, "ALBUM"));
  tags.genres = values_of(properties, "GENRE");
  tags.genre = joined(tags.genres);
  if (tag->year() != 0) tags.year = tag->year();
  return tags;
}

}  // namespace app_lib::media
