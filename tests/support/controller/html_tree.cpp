/*
 * Turns page markup into a DomNode tree in one pass from left to right. run looks at the next
 * characters and hands over to a tag, text or skipping routine, each of which moves the shared
 * position past what it consumed. A stack of open elements decides where new nodes go: start tags
 * push, end tags pop, and its top is the current parent. Markup that ends inside a tag, a quoted
 * value or a comment throws std::invalid_argument, while unclosed elements are accepted.
 */
#include "support/controller/html_tree.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <string>

#include "core/text.hpp"

namespace gbx::test {
namespace {

// Elements that have no content or end tag; they are never put on the open stack, so what follows
// becomes their sibling.
constexpr std::array<std::string_view, 13> kVoidTags = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};
// Elements whose body is taken as it stands, with neither tags nor character references read in
// it.
constexpr std::array<std::string_view, 2> kRawTextTags = {"script", "style"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& list, std::string_view tag) {
  return std::find(list.begin(), list.end(), tag) != list.end();
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Replaces character references: numeric ones and the named ones a page uses.
std::string decodeEntities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char32_t>, 12> kNamed = {{{"amp", U'&'},
                                                                                    {"lt", U'<'},
                                                                                    {"gt", U'>'},
                                                                                    {"quot", U'"'},
                                                                                    {"apos", U'\''},
                                                                                    {"nbsp", U'\u00A0'},
                                                                                    {"middot", U'\u00B7'},
                                                                                    {"hellip", U'\u2026'},
                                                                                    {"times", U'\u00D7'},
                                                                                    {"mdash", U'\u2014'},
                                                                                    {"ndash", U'\u2013'},
                                                                                    {"copy", U'\u00A9'}}};
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Text that merely contains an ampersand is common, so a reference counts only if a semicolon
    // follows within 10 characters; otherwise the ampersand is copied as it is.
    const std::size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (semi == std::string_view::npos || semi - i > 10) {
      out.push_back(text[i++]);
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    char32_t cp = 0;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      try {
        // Digits start after "#x" or "#": both "&#38;" and "&#x26;" give 38, an ampersand. stoul
        // throws when there are no digits to read, which leads to 0 below.
        cp = static_cast<char32_t>(std::stoul(std::string(name.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
      } catch (const std::exception&) {
        cp = 0;
      }
    } else {
      for (const auto& [entity, value] : kNamed) {
        if (entity == name) {
          cp = value;
        }
      }
    }
    // Zero marks an unknown or unreadable reference. Only the ampersand is copied and scanning
    // goes on right after it, so the rest of the text appears unchanged.
    if (cp == 0 || cp > 0x10FFFF) {
      out.push_back(text[i++]);
      continue;
    }
    core::appendUtf8(out, cp);
    i = semi + 1;
  }
  return out;
}

// Good for one run: run gives the document away. The markup is held as a view and must outlive the
// parser.
class Parser {
 public:
  explicit Parser(std::string_view html) : html_(html) {
    document_ = std::make_unique<DomNode>();
    // A start tag must begin with a letter, so no element in the markup can share this name.
    document_->tag = "#document";
    open_.push_back(document_.get());
  }

  std::unique_ptr<DomNode> run() {
    while (pos_ < html_.size()) {
      // Comments are tested before other "<!" markup because they may contain ">", which would end
      // the skip too early.
      if (html_.compare(pos_, 4, "<!--") == 0) {
        skipPast("-->");
      } else if (html_.compare(pos_, 2, "<!") == 0 || html_.compare(pos_, 2, "<?") == 0) {
        skipPast(">");
      } else if (html_.compare(pos_, 2, "</") == 0) {
        endTag();
      } else if (html_[pos_] == '<' && pos_ + 1 < html_.size() &&
                 std::isalpha(static_cast<unsigned char>(html_[pos_ + 1]))) {
        startTag();
      } else {
        // The search starts one character on, so a "<" that opens no tag is taken as text and the
        // loop still advances. In "a < b" the pieces "a " and "< b" are joined again by addText.
        const std::size_t next = std::min(html_.find('<', pos_ + 1), html_.size());
        addText(decodeEntities(html_.substr(pos_, next - pos_)));
        pos_ = next;
      }
    }
    return std::move(document_);
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument("page markup at byte " + std::to_string(pos_) + ": " + why);
  }

  void skipPast(std::string_view end) {
    const std::size_t at = html_.find(end, pos_);
    if (at == std::string_view::npos) {
      fail("unterminated markup");
    }
    pos_ = at + end.size();
  }

  void skipSpace() {
    while (pos_ < html_.size() && std::isspace(static_cast<unsigned char>(html_[pos_]))) {
      ++pos_;
    }
  }

  // Stops without consuming the delimiter, and returns an empty name if it already stands on one.
  std::string readName() {
    const std::size_t start = pos_;
    while (pos_ < html_.size() && !std::isspace(static_cast<unsigned char>(html_[pos_])) &&
           html_[pos_] != '>' && html_[pos_] != '/' && html_[pos_] != '=') {
      ++pos_;
    }
    return lower(html_.substr(start, pos_ - start));
  }

  std::string readAttributeValue() {
    skipSpace();
    // Inside quotes only the matching quote ends the value, so ">" and the other kind of quote may
    // appear in it.
    if (pos_ < html_.size() && (html_[pos_] == '"' || html_[pos_] == '\'')) {
      const char quote = html_[pos_++];
      const std::size_t end = html_.find(quote, pos_);
      if (end == std::string_view::npos) {
        fail("unterminated attribute value");
      }
      std::string value = decodeEntities(html_.substr(pos_, end - pos_));
      pos_ = end + 1;
      return value;
    }
    const std::size_t start = pos_;
    // An unquoted value runs to white space or ">". A slash does not end it, so href=/a/b is read
    // whole.
    while (pos_ < html_.size() && !std::isspace(static_cast<unsigned char>(html_[pos_])) &&
           html_[pos_] != '>') {
      ++pos_;
    }
    return decodeEntities(html_.substr(start, pos_ - start));
  }

  void startTag() {
    ++pos_;
    auto node = std::make_unique<DomNode>();
    node->tag = readName();
    bool selfClosed = false;
    while (true) {
      skipSpace();
      if (pos_ >= html_.size()) {
        fail("unterminated tag <" + node->tag + ">");
      }
      if (html_[pos_] == '>') {
        ++pos_;
        break;
      }
      if (html_.compare(pos_, 2, "/>") == 0) {
        pos_ += 2;
        selfClosed = true;
        break;
      }
      // A stray slash has to be stepped over here: readName stops at it without moving, so the
      // loop would not advance.
      if (html_[pos_] == '/') {
        ++pos_;
        continue;
      }
      const std::string name = readName();
      skipSpace();
      // Stays empty for an attribute without "=", and is still passed on as present, which is how
      // a bare "hidden" or "checked" sets its flag.
      std::string value;
      if (pos_ < html_.size() && html_[pos_] == '=') {
        ++pos_;
        value = readAttributeValue();
      }
      // A name already in attrs keeps its first value. Classes are stored outside attrs and so
      // need their own test: class="a" class="b" leaves just "a".
      if (!node->attrs.contains(name) && (name != "class" || node->classes.empty())) {
        node->setAttribute(name, &value);
      }
    }
    // A list item or paragraph ends the open one of its kind.
    if ((node->tag == "li" || node->tag == "p" || node->tag == "option") && open_.back()->tag == node->tag) {
      // Done before the new node is attached, so "<li>a<li>b" gives two siblings. A list nested in
      // an item is unaffected, since the innermost open element is then the list.
      open_.pop_back();
    }
    // The node stays at the same address when its owner moves into the tree, so this pointer
    // remains usable.
    DomNode* raw = node.get();
    const std::string tag = node->tag;
    open_.back()->appendChild(std::move(node));
    if (selfClosed || isOneOf(kVoidTags, tag)) {
      return;
    }
    if (isOneOf(kRawTextTags, tag)) {
      const std::size_t end = findEndTag(tag);
      if (end > pos_) {
        auto text = std::make_unique<DomNode>();
        text->tag = "#text";
        text->text = html_.substr(pos_, end - pos_);
        raw->appendChild(std::move(text));
      }
      // Leaves the position at the end tag. This element was never pushed, so endTag finds nothing
      // to close and just skips it.
      pos_ = end;
      return;
    }
    open_.push_back(raw);
  }

  // Compares names in lower case, so "</SCRIPT>" ends a script. Without an end tag the body runs
  // to the end of the markup.
  std::size_t findEndTag(const std::string& tag) const {
    std::size_t at = pos_;
    while ((at = html_.find("</", at)) != std::string_view::npos) {
      if (lower(html_.substr(at + 2, tag.size())) == tag) {
        return at;
      }
      at += 2;
    }
    return html_.size();
  }

  void endTag() {
    pos_ += 2;
    const std::string tag = readName();
    skipPast(">");
    // Closes the nearest open element of that name and any left open inside it;
    // an end tag with no open element is ignored, as a browser does.
    for (std::size_t i = open_.size(); i-- > 1;) {
      if (open_[i]->tag == tag) {
        open_.resize(i);
        return;
      }
    }
  }

  void addText(std::string text) {
    if (text.empty()) {
      return;
    }
    DomNode* parent = open_.back();
    // Joins text that was split by a comment, an ignored end tag or a lone "<", so "a<!-- x -->b"
    // is one node "ab".
    if (!parent->children.empty() && parent->children.back()->isText()) {
      parent->children.back()->text += text;
      return;
    }
    auto node = std::make_unique<DomNode>();
    node->tag = "#text";
    node->text = std::move(text);
    parent->appendChild(std::move(node));
  }

  std::string_view html_;
  std::size_t pos_ = 0;
  std::unique_ptr<DomNode> document_;
  // Plain pointers into the tree owned by document_, outermost first.
  std::vector<DomNode*> open_;
};

}  // namespace

// The returned root is the "#document" node, not the first element; white space between tags is
// kept as text nodes.
std::unique_ptr<DomNode> parseHtml(std::string_view html) {
  return Parser(html).run();
}

}  // namespace gbx::test
