/*
 * Parses XML text by recursive descent into a flat list of elements, stopping at the first fault.
 * ReadXml hands the text to a Reader, which checks the encoding of the whole input, skips leading
 * space and comments, reads the root with its descendants, and accepts only space and comments
 * after it. One position moves forward through the text and is shared by the parsing methods.
 * Elements are linked by index, not by pointer, so the list can grow during parsing. After a fault
 * the elements stored so far remain, so Fault is the first thing to look at.
 */
#pragma once

// A small XML reader for tests of the SVG files the tool writes: it checks that a
// document is well-formed (one root, balanced tags, quoted attributes, known entity
// references, UTF-8 throughout) and lists its elements in document order.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TXmlElement {
    std::string Name;
    std::map<std::string, std::string> Attributes;  // values with references resolved
    std::string Text;                               // the character data directly inside, resolved
    int Depth = 0;                                  // 0 for the root
    int Parent = -1;                                // index in the document's elements; -1 for the root
};

struct TXmlDocument {
    std::string Fault;  // empty for a well-formed document
    // Stored in the order of their start tags, so a parent comes before its children. An svg
    // holding a g that holds a path gives indices 0, 1 and 2 with Parent -1, 0 and 1.
    std::vector<TXmlElement> Elements;

    // The pointers lead into Elements, so they are good only while this document lives and its
    // list is unchanged. Keep the document in a variable before calling this or the lookups below.
    std::vector<const TXmlElement*> Named(const std::string& name) const
    {
        std::vector<const TXmlElement*> found;
        for (const TXmlElement& element : Elements)
            if (element.Name == name)
                found.push_back(&element);
        return found;
    }

    // The elements directly inside the first element of the class.
    std::vector<const TXmlElement*> ChildrenOf(const std::string& className) const
    {
        std::vector<const TXmlElement*> found;
        // One pass is enough because a parent is stored before its children. Once set, parent
        // stays fixed, so a later element of the same class is listed only when it is a direct
        // child of the first.
        int parent = -1;
        for (std::size_t i = 0; i < Elements.size(); ++i) {
            const auto attribute = Elements[i].Attributes.find("class");
            if (parent == -1 && attribute != Elements[i].Attributes.end() && attribute->second == className)
                parent = static_cast<int>(i);
            else if (parent != -1 && Elements[i].Parent == parent)
                found.push_back(&Elements[i]);
        }
        return found;
    }

    // The whole attribute value must match: an element whose class is "a b" is not found under
    // "a".
    std::vector<const TXmlElement*> OfClass(const std::string& className) const
    {
        std::vector<const TXmlElement*> found;
        for (const TXmlElement& element : Elements) {
            const auto attribute = element.Attributes.find("class");
            if (attribute != element.Attributes.end() && attribute->second == className)
                found.push_back(&element);
        }
        return found;
    }
};

namespace xml_check {

// Decodes each sequence to its code point and refuses those that XML 1.0 forbids. On failure badAt
// is the offset of the sequence's lead byte, even if a later byte is the bad one; on success it is
// left alone.
inline bool IsValidUtf8(const std::string& text, std::size_t& badAt)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Length 0 marks a byte that cannot lead: 0x80 to 0xBF are continuation bytes, 0xC0 and
        // 0xC1 could only begin overlong forms, and 0xF5 upwards would pass U+10FFFF.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                         : lead >= 0xF0 && lead <= 0xF4     ? 4
                                                                            : 0;
        // Takes the lead's payload bits; the loop below adds six more for each continuation byte.
        // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        // This has to precede the loop, which reads up to text[i + length - 1].
        if (length == 0 || i + length > text.size()) {
            badAt = i;
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                badAt = i;
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong two-byte forms are already ruled out by their lead bytes, so only the longer
        // ones are tested: E0 80 80 decodes to 0, below 0x800.
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        const bool control = code < 0x20 && code != '\t' && code != '\n' && code != '\r';
        if (overlong || control || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0xFFFE ||
            code == 0xFFFF) {
            badAt = i;
            return false;
        }
        i += length;
    }
    return true;
}

// Picks the shortest form for the code point: 0xE9 takes the two-byte branch and becomes C3 A9.
inline void AppendUtf8(std::string& text, std::uint32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Keeps a reference to the text, which must outlive the reader, and serves a single Read, since
// neither position nor document is reset. When Element returns false the fault is already
// recorded; Name, Resolve and SkipPast just return false and leave the message to their caller.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    TXmlDocument Read()
    {
        std::size_t badAt = 0;
        if (!IsValidUtf8(text_, badAt))
            return Fail("not UTF-8, or a character XML forbids, at byte " + std::to_string(badAt));
        if (text_.compare(0, 5, "<?xml") == 0 && !SkipPast("?>"))
            return Fail("unterminated XML declaration");
        SkipMisc();
        if (!Element(0, -1))
            return document_;
        SkipMisc();
        // SkipMisc may have stopped at an unterminated comment, and that fault already explains
        // the remaining text.
        if (document_.Fault.empty() && pos_ != text_.size())
            Fail("content after the root element at byte " + std::to_string(pos_));
        return document_;
    }

private:
    // The first fault wins. SkipMisc cannot tell Read that it failed, so after an unterminated
    // comment before the root, Element fails as well, and its vaguer message must not replace the
    // first.
    TXmlDocument& Fail(const std::string& fault)
    {
        if (document_.Fault.empty())
            document_.Fault = fault;
        return document_;
    }

    bool Bad(const std::string& fault)
    {
        Fail(fault);
        return false;
    }

    // Searches from the current position and moves just past the end mark; if the mark is missing,
    // the position stays where it was.
    bool SkipPast(const char* end)
    {
        const std::size_t found = text_.find(end, pos_);
        if (found == std::string::npos)
            return false;
        pos_ = found + std::char_traits<char>::length(end);
        return true;
    }

    void SkipSpace()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                       text_[pos_] == '\r'))
            ++pos_;
    }

    // Space and comments between the declaration, the root and the end.
    void SkipMisc()
    {
        for (;;) {
            SkipSpace();
            // Only comments are skipped. A DOCTYPE before the root is left in place and then fails
            // in Element as a bad element name.
            if (text_.compare(pos_, 4, "<!--") == 0) {
                if (!SkipPast("-->")) {
                    Fail("unterminated comment");
                    return;
                }
                continue;
            }
            return;
        }
    }

    // The cast matters because isalpha and isdigit are undefined for negative values, which bytes
    // above 0x7F would be where char is signed.
    static bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }
    static bool NameChar(char c)
    {
        return NameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    }

    // On failure neither the position nor the name changes, so messages built afterwards can still
    // use both.
    bool Name(std::string& name)
    {
        if (pos_ >= text_.size() || !NameStart(text_[pos_]))
            return false;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && NameChar(text_[pos_]))
            ++pos_;
        name = text_.substr(start, pos_ - start);
        return true;
    }

    // Resolves references; false for '<' or an unknown or unterminated reference.
    bool Resolve(const std::string& raw, std::string& resolved)
    {
        static const std::map<std::string, std::string> Entities = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '<')
                return false;
            if (raw[i] != '&') {
                resolved += raw[i];
                continue;
            }
            const std::size_t end = raw.find(';', i);
            if (end == std::string::npos)
                return false;
            const std::string name = raw.substr(i + 1, end - i - 1);
            if (!name.empty() && name[0] == '#') {
                const bool hex = name.size() > 1 && name[1] == 'x';
                const std::string digits = name.substr(hex ? 2 : 1);
                // With at most eight digits of the right base, stoul cannot throw and the value
                // fits in 32 bits, as FFFFFFFF still does.
                if (digits.empty() ||
                    digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos ||
                    digits.size() > 8)
                    return false;
                AppendUtf8(resolved, static_cast<std::uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10)));
            } else {
                const auto entity = Entities.find(name);
                if (entity == Entities.end())
                    return false;
                resolved += entity->second;
            }
            // Moves to the semicolon, and the loop's increment then steps past it. For "&#x41;"
            // the digits are "41", the code 0x41, and "A" is appended.
            i = end;
        }
        return true;
    }

    // Reads one element from its opening bracket to the end of its end tag, calling itself for
    // each child. The position must be at the bracket on entry and is just past the element on
    // success.
    bool Element(int depth, int parent)
    {
        if (pos_ >= text_.size() || text_[pos_] != '<')
            return Bad("expected an element at byte " + std::to_string(pos_));
        ++pos_;
        TXmlElement element;
        element.Depth = depth;
        element.Parent = parent;
        if (!Name(element.Name))
            return Bad("bad element name at byte " + std::to_string(pos_));
        for (;;) {
            // Remembered to tell whether any space came before the next attribute. Two attributes
            // with nothing between them leave the position unchanged and are refused below.
            const std::size_t before = pos_;
            SkipSpace();
            if (pos_ >= text_.size())
                return Bad("unterminated tag <" + element.Name);
            if (text_.compare(pos_, 2, "/>") == 0) {
                pos_ += 2;
                // An empty element is complete here: it is stored with no text, and there is no
                // end tag to look for.
                document_.Elements.push_back(element);
                return true;
            }
            if (text_[pos_] == '>') {
                ++pos_;
                break;
            }
            std::string attribute;
            if (pos_ == before || !Name(attribute))
                return Bad("bad attribute in <" + element.Name + " at byte " + std::to_string(pos_));
            SkipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '=')
                return Bad("attribute " + attribute + " without a value");
            ++pos_;
            SkipSpace();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\''))
                return Bad("attribute " + attribute + " not quoted");
            const char quote = text_[pos_++];
            // Only the quote that opened the value closes it, so the other kind may appear inside.
            const std::size_t end = text_.find(quote, pos_);
            if (end == std::string::npos)
                return Bad("unterminated attribute " + attribute);
            std::string value;
            if (!Resolve(text_.substr(pos_, end - pos_), value))
                return Bad("bad character or reference in attribute " + attribute);
            // emplace does not replace an existing key, so a false result means the name was
            // already there.
            if (!element.Attributes.emplace(attribute, value).second)
                return Bad("attribute " + attribute + " given twice");
            pos_ = end + 1;
        }

        // The element is stored before its content is read, which puts it ahead of its children.
        // It is reached by index from here on, because storing a child may reallocate the vector
        // and would invalidate a reference.
        const std::size_t index = document_.Elements.size();
        document_.Elements.push_back(element);
        for (;;) {
            const std::size_t next = text_.find('<', pos_);
            if (next == std::string::npos)
                return Bad("element <" + element.Name + "> not closed");
            std::string text;
            const std::string raw = text_.substr(pos_, next - pos_);
            if (!Resolve(raw, text) || raw.find("]]>") != std::string::npos)
                return Bad("bad character data in <" + element.Name + ">");
            // Text gathers across children and comments: "x", then a child, then "y" leaves "xy"
            // here, while the child's own text goes to the child.
            document_.Elements[index].Text += text;
            pos_ = next;
            if (text_.compare(pos_, 4, "<!--") == 0) {
                if (!SkipPast("-->"))
                    return Bad("unterminated comment");
                continue;
            }
            // Tested before the recursive call, which would take the slash for a bad element name.
            if (text_.compare(pos_, 2, "</") == 0) {
                pos_ += 2;
                std::string name;
                if (!Name(name) || name != element.Name)
                    return Bad("</" + name + "> closes <" + element.Name + ">");
                SkipSpace();
                if (pos_ >= text_.size() || text_[pos_] != '>')
                    return Bad("unterminated end tag </" + name);
                ++pos_;
                return true;
            }
            // The fault is recorded by the inner call, so each level just passes the failure up.
            if (!Element(depth + 1, static_cast<int>(index)))
                return false;
        }
    }

    const std::string& text_;
    std::size_t pos_ = 0;
    TXmlDocument document_;
};

} // namespace xml_check

// The result is returned by value and holds no reference to the text, so the text may be a
// temporary.
inline TXmlDocument ReadXml(const std::string& text)
{
    return xml_check::Reader(text).Read();
}
