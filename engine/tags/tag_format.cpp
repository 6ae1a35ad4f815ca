#include "engine/tags/tag_format.h"

#include <vector>

namespace engine {
namespace {

class Formatter {
 public:
  Formatter(std::string_view text, const TagSet& tags) : text_(text), tags_(tags) {}

  // Expands until the end, or (inside an argument list) an unescaped ',' or ')' at this level.
  std::string Expand(bool inArgs) {
    std::string out;
    int depth = 0;  // literal parentheses opened within this argument
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (inArgs && depth == 0 && (c == ',' || c == ')')) break;
      if (c != '%') {
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        out += c;
        ++at_;
        continue;
      }
      if (Take("%%")) {
        out += '%';
      } else if (Take("%IFV1(")) {
        std::vector<std::string> args = Arguments();
        if (args.size() >= 2 && !args[0].empty()) out += args[1];
      } else if (Take("%IFV2(")) {
        std::vector<std::string> args = Arguments();
        if (args.size() >= 3) out += args[0].empty() ? args[2] : args[1];
      } else if (const std::string* field = Field()) {
        out += *field;
      } else {
        out += c;  // an unknown escape is copied
        ++at_;
      }
    }
    return out;
  }

 private:
  bool Take(std::string_view token) {
    if (text_.substr(at_, token.size()) != token) return false;
    at_ += token.size();
    return true;
  }

  std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    while (true) {
      args.push_back(Expand(true));
      if (at_ >= text_.size()) break;  // unterminated: take what there is
      const char c = text_[at_++];
      if (c == ')') break;
    }
    return args;
  }

  const std::string* Field() {
    static constexpr struct {
      std::string_view name;
      std::string TagSet::*member;
    } kFields[] = {{"%ARTI", &TagSet::artist}, {"%TITL", &TagSet::title}, {"%ALBM", &TagSet::album},
                   {"%GNRE", &TagSet::genre},  {"%YEAR", &TagSet::year},  {"%CMNT", &TagSet::comment},
                   {"%TRCK", &TagSet::track}};
    for (const auto& f : kFields)
      if (Take(f.name)) return &(tags_.*f.member);
    return nullptr;
  }

  std::string_view text_;
  const TagSet& tags_;
  size_t at_ = 0;
};

}  // namespace

std::string FormatTags(std::string_view format, const TagSet& tags) {
  return Formatter(format, tags).Expand(false);
}

}  // namespace engine
