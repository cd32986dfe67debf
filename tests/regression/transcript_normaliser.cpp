#include "transcript_normaliser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <map>
#include <set>

namespace velko_regression {

namespace {

constexpr std::size_t kUuidLength = 36;

struct VariableKey {
  std::string_view key;
  std::string_view mark;
};
constexpr std::array<VariableKey, 9> kVariableKeys{{{"addedAt", "<time>"},
                                                    {"timestampMs", "<time>"},
                                                    {"maxCallbackTimeUs", "<counter>"},
                                                    {"lastCallbackTimeUs", "<counter>"},
                                                    {"underrunCount", "<counter>"},
                                                    {"overrunCount", "<counter>"},
                                                    {"programUnderflows", "<counter>"},
                                                    {"pflUnderflows", "<counter>"},
                                                    {"secondDeviceUnderflows", "<counter>"}}};

bool lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A lower-case hyphenated UUID version 4 starting at `at`.
bool uuid_at(const std::string& s, std::size_t at) {
  if (at + kUuidLength > s.size()) return false;
  for (std::size_t i = 0; i < kUuidLength; ++i) {
    char c = s[at + i];
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !lower_hex(c)) return false;
  }
  return s[at + 14] == '4' && std::string_view("89ab").find(s[at + 19]) != std::string_view::npos;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

// Replaces the number after `"key":` wherever the key occurs.
void mask_number(std::string& s, std::string_view key, std::string_view mark) {
  const std::string prefix = "\"" + std::string(key) + "\":";
  for (std::size_t at = 0; (at = s.find(prefix, at)) != std::string::npos;) {
    std::size_t start = at + prefix.size(), end = start;
    while (end < s.size() && std::string_view("-+.0123456789eE").find(s[end]) != std::string_view::npos) ++end;
    if (end == start) {  // not a number (null): nothing varies
      at = start;
      continue;
    }
    s.replace(start, end - start, mark);
    at = start + mark.size();
  }
}

// Other tests that run beside this one add null sinks of their own ("VelkoTest...") to
// the shared test server; a device listing keeps only the server's own devices.
void drop_foreign_devices(std::string& answer) {
  const std::string open = "\"ok\":[";
  auto start = answer.find(open);
  if (start == std::string::npos) return;
  start += open.size();
  const auto end = answer.rfind("]}");
  if (end == std::string::npos || end < start) return;
  // Device records hold no nested objects, so "},{" separates them.
  std::string kept;
  for (std::size_t at = start; at < end;) {
    auto next = answer.find("},{", at);
    std::size_t stop = next == std::string::npos || next >= end ? end : next + 1;
    std::string item = answer.substr(at, stop - at);
    bool foreign = item.find("\"name\":\"VelkoTest") != std::string::npos ||
                   item.find("\"name\":\"Monitor of VelkoTest") != std::string::npos;
    if (!foreign) kept += (kept.empty() ? "" : ",") + item;
    at = stop == end ? end : stop + 1;
  }
  answer.replace(start, end - start, kept);
}

// FFmpeg's Opus decoder takes the processor's own vector paths (fused multiply-adds where
// there are any), so what is measured on an Opus file differs in the sixth digit (the
// loudness) or the third (the peaks) from one machine to the next. Within a record of an
// Opus file, or an answer about one, the loudness is kept to two decimals and the peaks
// to one.
bool names_opus(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get<std::string>().ends_with(".opus");
}

double rounded(double x, double scale) {
  return std::round(x * scale) / scale;
}

void coarsen_opus(Json& value, bool about_opus) {
  if (value.is_object()) {
    about_opus = about_opus || names_opus(value, "path") || names_opus(value, "filePath");
    for (auto& [key, member] : value.items()) {
      if (about_opus && key == "loudnessLufs" && member.is_number()) {
        member = rounded(member.get<double>(), 100.0);
      } else if (about_opus && key == "waveformPeaksJson" && member.is_string()) {
        Json peaks = Json::parse(member.get<std::string>(), nullptr, false);
        if (!peaks.is_array()) continue;
        for (auto& peak : peaks)
          if (peak.is_number()) peak = rounded(peak.get<double>(), 10.0);
        member = peaks.dump();
      } else {
        coarsen_opus(member, about_opus);
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value) {
      if (about_opus && item.is_number())
        item = rounded(item.get<double>(), 10.0);  // the peaks of a waveform answer
      else
        coarsen_opus(item, about_opus);
    }
  }
}

// The line again with the Opus file's measures coarsened; as it was when it holds none.
std::string coarsen_opus_line(const std::string& text, bool about_opus) {
  if (!about_opus && text.find(".opus\"") == std::string::npos) return text;
  Json line = Json::parse(text, nullptr, false);
  if (line.is_discarded()) return text;
  Json before = line;
  coarsen_opus(line, about_opus);
  return line == before ? text : line.dump();
}

// Whether a script line asks about an Opus file.
bool asks_about_opus(const std::string& request) {
  Json asked = Json::parse(request, nullptr, false);
  if (!asked.is_object()) return false;
  const Json args = asked.value("args", Json::object());
  return names_opus(args, "filePath") || names_opus(args, "path");
}

// The "cmd" of a script line, or "" when it has none.
std::string request_command(const std::string& line) {
  Json request = Json::parse(line, nullptr, false);
  if (!request.is_object()) return "";
  auto cmd = request.find("cmd");
  return cmd != request.end() && cmd->is_string() ? cmd->get<std::string>() : "";
}

Json payload(const ParsedLine& l) {
  return l.json.is_object() ? l.json.value("payload", Json::object()) : Json::object();
}

class Normaliser {
 public:
  Normaliser(const ReplayResult& played, const std::vector<Placeholder>& placeholders) : placeholders_(placeholders) {
    // Numbered in arrival order: every id is made by one request, which is answered
    // before the next one is sent, so the first line naming it is always the same.
    for (const auto& session : played.sessions)
      for (const auto& line : session)
        for (std::size_t at = 0; at + kUuidLength <= line.text.size(); ++at)
          if (uuid_at(line.text, at)) {
            uuids_.try_emplace(line.text.substr(at, kUuidLength), "<uuid-" + std::to_string(uuids_.size() + 1) + ">");
            at += kUuidLength - 1;
          }
  }

  std::string line(const ParsedLine& l) const {
    std::string s = coarsen_opus_line(l.text, false);
    for (const auto& p : placeholders_) replace_all(s, p.text, p.mark);
    for (const auto& [id, mark] : uuids_) replace_all(s, id, mark);
    for (const auto& v : kVariableKeys) mask_number(s, v.key, v.mark);
    if (l.event == "deck-state-changed" && payload(l).value("state", "") == "playing")
      mask_number(s, "current_time", "<playing>");
    return s;
  }

 private:
  const std::vector<Placeholder>& placeholders_;
  std::map<std::string, std::string> uuids_;
};

}  // namespace

std::string render_transcript(const ReplayResult& played, const std::vector<Placeholder>& placeholders) {
  Normaliser normalise(played, placeholders);
  std::string out = "## answers, in script order (\"> \" request or directive, \"< \" what came back)\n";
  for (const auto& step : played.steps) {
    out += "> " + step.script_line + "\n";
    if (step.line) {
      std::string answer = normalise.line(played.sessions[step.session][*step.line]);
      const std::string command = request_command(step.script_line);
      if (command == "list_audio_devices") drop_foreign_devices(answer);
      if (asks_about_opus(step.script_line)) answer = coarsen_opus_line(answer, true);
      out += "< " + answer + "\n";
    }
    if (!step.note.empty()) out += "< " + step.note + "\n";
  }

  // Where each run's first request was sent. The deck events before it come from the
  // start-up (restore and the reporter's first look), whose order and number follow
  // decoding speed: they are not listed, and only each deck's last one (the state the
  // @wait lines made sure of) counts as seen, so that its repeat is left out too.
  std::vector<std::size_t> first_request(played.sessions.size(), SIZE_MAX);
  for (const auto& step : played.steps)
    if (step.sent_at && step.session < first_request.size())
      first_request[step.session] = std::min(first_request[step.session], *step.sent_at);

  std::map<std::string, std::vector<std::string>> events;  // by name, each run marked
  for (std::size_t run = 0; run < played.sessions.size(); ++run) {
    std::set<std::string> marked;                            // names that have this run's marker
    std::map<std::string, std::set<std::string>> deck_seen;  // per deck, this run
    std::map<std::string, std::string> start_state;          // per deck, the last start-up event
    const auto& lines = played.sessions[run];
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const ParsedLine& l = lines[i];
      if (l.event.empty() || l.event == "meter-update") continue;
      // The reporter announces a deck's track on its own tick, which the script's brief
      // plays may or may not span: only the announcements a command asked for are listed.
      if (l.event == "broadcast-now-playing" && !payload(l).value("trackPath", Json()).is_null()) continue;
      std::string text = normalise.line(l);
      if (l.event == "deck-state-changed") {
        const std::string deck = payload(l).value("deck", "");
        if (i < first_request[run]) {
          start_state[deck] = text;
          continue;
        }
        for (auto& [d, state] : start_state) deck_seen[d].insert(std::move(state));
        start_state.clear();
        if (!deck_seen[deck].insert(text).second) continue;
      }
      auto& list = events[l.event];
      if (marked.insert(l.event).second) list.push_back("-- run " + std::to_string(run + 1));
      list.push_back(text);
    }
  }
  for (const auto& [name, lines] : events) {
    out += "## event " + name + "\n";
    for (const auto& text : lines) out += text + "\n";
  }
  return out;
}

}  // namespace velko_regression
