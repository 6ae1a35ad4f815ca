#include "engine/cd/cue_sheet.h"

#include <algorithm>

#include "text/utf8.h"

namespace engine::cd {
namespace {

// ASCII only, as the sheet's keywords are, and without the C library's locale look-ups.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameWord(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != upper[i]) return false;
  return true;
}

// One line of a sheet, taken apart word by word from the front.
class Line {
 public:
  explicit Line(std::string_view text) : rest_(text) {}

  std::string_view Word() {
    SkipBlanks();
    size_t end = 0;
    while (end < rest_.size() && !IsBlank(rest_[end])) ++end;
    const std::string_view word = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return word;
  }
  // A value: quoted (up to the closing quote, or the line's end when it has none), or the rest of the
  // line without its trailing blanks when the value is not quoted (names with spaces written bare).
  std::string_view Value() {
    SkipBlanks();
    if (!rest_.empty() && rest_[0] == '"') {
      rest_.remove_prefix(1);
      const size_t close = rest_.find('"');
      const std::string_view value = rest_.substr(0, close);
      rest_.remove_prefix(close == std::string_view::npos ? rest_.size() : close + 1);
      return value;
    }
    std::string_view value = rest_;
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    rest_ = {};
    return value;
  }
  // A FILE statement's name: everything up to its last word (the type), quoted or not.
  std::string_view NameBeforeLastWord(std::string_view* last) {
    SkipBlanks();
    std::string_view all = rest_;
    while (!all.empty() && IsBlank(all.back())) all.remove_suffix(1);
    size_t cut = all.size();
    while (cut > 0 && !IsBlank(all[cut - 1])) --cut;
    *last = all.substr(cut);
    std::string_view name = all.substr(0, cut);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    rest_ = {};
    return name;
  }
  bool AtEnd() {
    SkipBlanks();
    return rest_.empty();
  }

 private:
  void SkipBlanks() {
    while (!rest_.empty() && IsBlank(rest_[0])) rest_.remove_prefix(1);
  }
  std::string_view rest_;
};

// Decimal digits only; false for anything else, or past `limit`.
bool Number(std::string_view word, uint64_t limit, uint64_t* out) {
  if (word.empty()) return false;
  uint64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > limit) return false;
  }
  *out = value;
  return true;
}

// mm:ss:ff, frames being sectors (75 a second).
bool Time(std::string_view word, uint32_t* sectors) {
  uint64_t part[3] = {};
  for (int i = 0; i < 3; ++i) {
    const size_t colon = i < 2 ? word.find(':') : word.size();
    if (colon == std::string_view::npos || !Number(word.substr(0, colon), 9999, &part[i])) return false;
    word.remove_prefix(i < 2 ? colon + 1 : word.size());
  }
  if (part[1] >= 60 || part[2] >= 75) return false;
  *sectors = static_cast<uint32_t>((part[0] * 60 + part[1]) * 75 + part[2]);
  return true;
}

constexpr struct {
  const char* keyword;
  TextKind kind;
} kTextStatements[] = {{"TITLE", TextKind::Title},           {"PERFORMER", TextKind::Performer},
                       {"SONGWRITER", TextKind::Songwriter}, {"COMPOSER", TextKind::Composer},
                       {"ARRANGER", TextKind::Arranger},     {"MESSAGE", TextKind::Message},
                       {"GENRE", TextKind::Genre},           {"UPC_EAN", TextKind::Code}};

// Statements that carry nothing the CD calls hand out.
constexpr const char* kIgnored[] = {"FLAGS", "CDTEXTFILE", "DISC_ID", "TOC_INFO1", "TOC_INFO2", "SIZE_INFO"};

class Parser {
 public:
  // `latin1`: the sheet is not UTF-8, and its texts are Latin-1, as older programs wrote them.
  Parser(CueSheet* sheet, std::string* problem, bool latin1)
      : sheet_(sheet), problem_(problem), latin1_(latin1) {}

  bool Statement(uint32_t lineNumber, std::string_view text) {
    line_ = lineNumber;
    CueTrack* track = Current();
    Line line(text);
    const std::string_view keyword = line.Word();
    if (keyword.empty()) return true;
    if (SameWord(keyword, "REM")) return Remark(line);
    if (SameWord(keyword, "FILE")) return File(line);
    if (SameWord(keyword, "TRACK")) return Track(line);
    if (SameWord(keyword, "INDEX")) return Index(line);
    if (SameWord(keyword, "PREGAP") || SameWord(keyword, "POSTGAP"))
      return Gap(line, Upper(keyword[1]) == 'R');
    if (SameWord(keyword, "ISRC")) {
      if (!track) return Fail("ISRC before any TRACK");
      track->isrc = Text(line.Value());
      return true;
    }
    if (SameWord(keyword, "CATALOG")) {
      sheet_->catalog = Text(line.Value());
      return true;
    }
    for (const auto& t : kTextStatements) {
      if (!SameWord(keyword, t.keyword)) continue;
      CdText& text = track ? track->text : sheet_->text;
      text[static_cast<size_t>(t.kind)] = Text(line.Value());
      return true;
    }
    for (const char* ignored : kIgnored)
      if (SameWord(keyword, ignored)) return true;
    return Fail(std::string(keyword.substr(0, 40)) + " is not a CUE statement");
  }

  // The TRACK the statements read now belong to; null before the first.
  CueTrack* Current() { return sheet_->tracks.empty() ? nullptr : &sheet_->tracks.back(); }

  bool Fail(const std::string& why) {
    *problem_ = "line " + std::to_string(line_) + ": " + why;
    return false;
  }

 private:
  // What the CD calls hand out: always UTF-8. File names stay the bytes the file system knows them by.
  std::string Text(std::string_view value) const {
    return latin1_ ? text::Latin1ToUtf8(value) : std::string(value);
  }

  bool Remark(Line& line) {
    if (!SameWord(line.Word(), "SESSION")) return true;  // a comment, or a note for other programs
    uint64_t session = 0;
    if (!Number(line.Word(), 99, &session) || session < 1)
      return Fail("REM SESSION needs a number from 1 to 99");
    session_ = static_cast<uint32_t>(session);
    sheet_->sessions = true;
    return true;
  }

  bool File(Line& line) {
    std::string_view type;
    const std::string_view name = line.NameBeforeLastWord(&type);
    if (name.empty()) return Fail("FILE needs a name and a type");
    CueFile file;
    file.name = name;
    if (SameWord(type, "MOTOROLA")) {
      file.kind = ImageFile::Kind::Motorola;
    } else if (SameWord(type, "WAVE")) {
      file.kind = ImageFile::Kind::Wave;
    } else if (!SameWord(type, "BINARY")) {
      return Fail("unknown FILE type " + std::string(type.substr(0, 40)));
    }
    sheet_->files.push_back(std::move(file));
    return true;
  }

  bool Track(Line& line) {
    if (sheet_->files.empty()) return Fail("TRACK before any FILE");
    const std::string_view numberWord = line.Word();
    uint64_t number = 0;
    if (!Number(numberWord, 99, &number) || number < 1) {
      const std::string shown(numberWord.substr(0, 40));
      return Fail("track number " + (shown.empty() ? std::string("(none)") : shown) + " is outside 1-99");
    }
    const std::string_view mode = line.Word();
    CueTrack track;
    track.number = static_cast<uint32_t>(number);
    track.session = session_;
    track.line = line_;
    if (SameWord(mode, "AUDIO")) {
      track.audio = true;
    } else if (SameWord(mode, "MODE1/2352") || SameWord(mode, "MODE2/2352")) {
      track.audio = false;
    } else {
      *problem_ =
          "track " + std::to_string(number) + ": only AUDIO, MODE1/2352 and MODE2/2352 tracks can be read";
      return false;
    }
    sheet_->tracks.push_back(std::move(track));
    return true;
  }

  bool Index(Line& line) {
    CueTrack* track = Current();
    if (!track) return Fail("INDEX before any TRACK");
    uint64_t number = 0;
    uint32_t at = 0;
    if (!Number(line.Word(), 99, &number)) return Fail("INDEX needs a number from 0 to 99");
    if (!Time(line.Word(), &at)) return Fail("INDEX needs a time mm:ss:ff");
    const CuePlace place{static_cast<uint32_t>(sheet_->files.size() - 1), at};
    if (number == 0) {
      track->hasIndex0 = true;
      track->index0 = place;
    } else if (number == 1) {
      track->hasIndex1 = true;
      track->index1 = place;
    }  // later indexes mark places inside a track, which the CD calls do not address
    return true;
  }

  bool Gap(Line& line, bool before) {
    CueTrack* track = Current();
    if (!track) return Fail("a gap before any TRACK");
    uint32_t sectors = 0;
    if (!Time(line.Word(), &sectors)) return Fail("PREGAP and POSTGAP need a time mm:ss:ff");
    (before ? track->pregap : track->postgap) = sectors;
    return true;
  }

  CueSheet* sheet_;
  std::string* problem_;
  bool latin1_;
  uint32_t session_ = 1;
  uint32_t line_ = 0;
};

}  // namespace

Error ParseCueSheet(std::string_view text, CueSheet* sheet, std::string* problem) {
  *sheet = CueSheet{};
  problem->clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    *problem = "the CUE sheet is empty";
    return Error::NoCd;
  }
  if (text.find('\0') != std::string_view::npos) {
    *problem = "not a CUE sheet (binary data)";
    return Error::NoCd;
  }
  Parser parser(sheet, problem, !utf8::is_valid(text.begin(), text.end()));
  uint32_t lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    ++lineNumber;
    if (!parser.Statement(lineNumber, text.substr(start, end - start))) return Error::NoCd;
    // CR LF is one line end; a lone CR or LF is one too.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (sheet->tracks.size() > 99) {
      parser.Fail("more than 99 tracks");
      return Error::NoCd;
    }
  }
  if (sheet->tracks.empty()) {
    *problem = "the CUE sheet has no tracks";
    return Error::NoCd;
  }
  return Error::Ok;
}

}  // namespace engine::cd
