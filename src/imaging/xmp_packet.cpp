// SPDX-License-Identifier: GPL-3.0-or-later

#include "imaging/xmp_packet.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace tolvenor {

namespace {

// Between the namespace URI, local name and prefix of the names expat
// gives: a character no XML 1.0 document holds, not even as a reference,
// so no URI contains it.
constexpr XML_Char kSeparator = '\x01';
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Views into the string expat passed, so they must not be kept beyond the callback.
struct TSplitName {
    std::string_view ns, local, prefix;
};

// A name in no namespace comes without a separator, and one without a prefix has a single
// separator; the parts missing are left empty.
TSplitName Split(const XML_Char* name) {
    const std::string_view s(name);
    const std::size_t first = s.find(kSeparator);
    if (first == std::string_view::npos) return {{}, s, {}};
    const std::size_t second = s.find(kSeparator, first + 1);
    if (second == std::string_view::npos) return {s.substr(0, first), s.substr(first + 1), {}};
    return {s.substr(0, first), s.substr(first + 1, second - first - 1), s.substr(second + 1)};
}

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// XMP in a JPEG file is UTF-8 by the standard, but UTF-16 packets are met;
// expat reads both and gives byte places, so the scans here step through
// the text a unit at a time and whatever is written goes in the packet's
// own encoding.
struct TXmpPacket::TEncoding {
    std::size_t width = 1;
    bool big_endian = false;

    static TEncoding Of(std::string_view text) {
        // 0x100 stands for a byte past the end. It equals no byte value, so a text shorter than
        // two bytes falls through to one-byte units.
        const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0x100u; };
        if ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0 && byte(1) == '<')) return {2, true};
        if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == '<' && byte(1) == 0)) return {2, false};
        return {};
    }

    // The unit at byte `i`, or 0 past the end.
    char32_t At(std::string_view text, std::size_t i) const {
        // The 0 is what ends the scans below. Half a unit left at the end reads as 0 too, and
        // testing `i` first keeps the subtraction from wrapping.
        if (i > text.size() || text.size() - i < width) return 0;
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        if (width == 1) return b(0);
        return big_endian ? (char32_t(b(0)) << 8) | b(1) : (char32_t(b(1)) << 8) | b(0);
    }

    // UTF-8 text in this encoding.
    std::string Encode(std::string_view utf8) const {
        if (width == 1) return std::string(utf8);
        std::string out;
        const auto unit = [&](char32_t u) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += big_endian ? hi : lo;
            out += big_endian ? lo : hi;
        };
        for (std::size_t i = 0; i < utf8.size();) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            // The lead byte tells the length; a stray continuation byte is taken as a character of
            // its own.
            const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            // The mask drops the length bits of the lead byte. For C3 A9 the length is 2, C3 & 1F
            // gives 3, and 3 << 6 | 29 gives E9.
            char32_t code = length == 1 ? c : c & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
                code = (code << 6) | (i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) & 0x3F : 0);
            i += length;
            if (code >= 0x10000) {
                // Code points beyond 16 bits become a surrogate pair: 1F600 less 10000 is F600,
                // whose upper bits give D83D and whose lower ten give DE00.
                unit(0xD800 + ((code - 0x10000) >> 10));
                unit(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                unit(code);
            }
        }
        return out;
    }

    // The name a start tag's text begins with, after its "<", as bytes.
    std::string_view TagName(std::string_view tag) const {
        std::size_t end = width;
        for (char32_t c; (c = At(tag, end)) != 0 && !IsSpace(c) && c != '/' && c != '>';) end += width;
        // `end` starts one unit in, past the "<", so it exceeds the size only for a tag shorter
        // than one unit.
        return end > tag.size() ? std::string_view{} : tag.substr(width, end - width);
    }

    // Where the attribute written `qname` (in this encoding) stands in a
    // start tag's text: from the space before it to its closing quote, and
    // its value between the quotes.
    struct TAttributeAt {
        // Byte offsets from the tag's "<", so the tag's own place must be added to get places in
        // the packet. Taking in the space before the name lets the attribute be cut out without
        // leaving a gap.
        std::size_t begin, value_begin, value_end, end;
    };
    std::optional<TAttributeAt> FindAttribute(std::string_view tag, std::string_view qname) const {
        std::size_t i = width + TagName(tag).size();
        const auto skip_space = [&] {
            while (IsSpace(At(tag, i))) i += width;
        };
        for (;;) {
            const std::size_t begin = i;
            skip_space();
            const char32_t first = At(tag, i);
            // Reaching the tag's end means that the attribute is not there.
            if (first == 0 || first == '/' || first == '>') return std::nullopt;
            const std::size_t name_begin = i;
            for (char32_t c; (c = At(tag, i)) != 0 && !IsSpace(c) && c != '=';) i += width;
            const std::string_view name = tag.substr(name_begin, i - name_begin);
            skip_space();
            if (At(tag, i) != '=') return std::nullopt;
            i += width;
            skip_space();
            const char32_t quote = At(tag, i);
            if (quote != '"' && quote != '\'') return std::nullopt;
            const std::size_t value_begin = i + width;
            // Only the quote that opened the value closes it, so a ">" or the other kind of quote
            // inside is passed over. The quote is never 0, so a text that ends early is caught by
            // the inner test.
            for (i = value_begin; At(tag, i) != quote; i += width)
                if (At(tag, i) == 0) return std::nullopt;
            if (name == qname) return TAttributeAt{begin, value_begin, i, i + width};
            i += width;
        }
    }
};

namespace {

// Both kinds of quote are replaced because the value may go into an attribute written with either.
// Working by bytes is sound in UTF-8, where no byte of a longer character equals one of these
// five.
std::string Escaped(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

// Follows expat through one packet and notes where the names asked for
// stand.
class TXmpReader {
public:
    // The packet's width_ and big_endian_ must be set before this, as they are copied here. The
    // packet and the names are held by reference and must outlive the reader.
    TXmpReader(TXmpPacket& packet, const std::vector<TXmpName>& names)
        : packet_(packet), names_(names), encoding_{packet.width_, packet.big_endian_} {}

    bool Read() {
        const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
            XML_ParserCreateNS(nullptr, kSeparator), &XML_ParserFree);
        // XML_Parse takes the length as an int, so a longer text is refused before the cast below.
        if (!parser || packet_.text_.size() > INT_MAX) return false;
        parser_ = parser.get();
        // Makes expat give the prefix as well, which OnStart needs to find an attribute as it is
        // written in the tag.
        XML_SetReturnNSTriplet(parser_, XML_TRUE);
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &TXmpReader::Start, &TXmpReader::End);
        XML_SetCharacterDataHandler(parser_, &TXmpReader::Characters);
        XML_SetStartDoctypeDeclHandler(parser_, &TXmpReader::Doctype);
        // Some writers leave NULs after the packet.
        std::string_view text = packet_.text_;
        // In UTF-16 an odd last NUL goes first, so that the loop below compares whole units.
        // Trimming only at the end keeps expat's byte places valid in text_.
        if (text.size() % encoding_.width != 0 && text.ends_with('\0')) text.remove_suffix(1);
        while (text.size() >= encoding_.width &&
               text.find_first_not_of('\0', text.size() - encoding_.width) == std::string_view::npos)
            text.remove_suffix(encoding_.width);
        // The whole text goes in one call marked as final, so an element left open is an error and
        // not a wait for more.
        const XML_Status status = XML_Parse(parser_, text.data(), static_cast<int>(text.size()), XML_TRUE);
        return status == XML_STATUS_OK && !failed_;
    }

private:
    // One element not yet closed. They stack up in open_, the innermost at the back.
    struct TOpen {
        bool rdf = false, description = false;
        bool top_description = false;  // an rdf:Description of rdf:RDF
        bool has_elements = false;
        bool empty_tag = false;  // written <a/>
        // An index and not a pointer, since fields_ grows while the element is open.
        std::optional<std::size_t> field;
    };

    // XML_FALSE makes the stop final. Expat may still deliver a callback after it, which Guarded
    // drops by looking at failed_.
    void Fail() {
        failed_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    // What expat reads now: a tag's text, or none when its place is not
    // within the packet.
    std::optional<std::pair<std::size_t, std::size_t>> Current() const {
        const XML_Index at = XML_GetCurrentByteIndex(parser_);
        const int count = XML_GetCurrentByteCount(parser_);
        // The place is checked before it is subtracted, so the remaining length cannot wrap.
        if (at < 0 || count < 0 || static_cast<std::size_t>(at) > packet_.text_.size() ||
            static_cast<std::size_t>(count) > packet_.text_.size() - static_cast<std::size_t>(at))
            return std::nullopt;
        return std::pair{static_cast<std::size_t>(at), static_cast<std::size_t>(count)};
    }

    // The index returned becomes the field's name, so callers can use it in the list they gave to
    // Read.
    std::optional<std::size_t> Wanted(const TSplitName& n) const {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i].ns == n.ns && names_[i].local == n.local) return i;
        return std::nullopt;
    }

    // fields_ and spans_ run in step: one index serves both, so an entry must be added to the two
    // together.
    std::size_t AddField(TXmpPacket::TField field, TXmpPacket::TSpan span) {
        packet_.fields_.push_back(std::move(field));
        packet_.spans_.push_back(std::move(span));
        return packet_.fields_.size() - 1;
    }

    void OnStart(const XML_Char* name, const XML_Char** attributes) {
        const auto current = Current();
        const std::size_t at = current ? current->first : 0;
        const std::string_view tag = std::string_view(packet_.text_).substr(at, current ? current->second : 0);
        const std::size_t w = encoding_.width;
        // An unknown place leaves `tag` empty and fails here too. Two units are the least that the
        // test for "/>" below can look back over.
        if (tag.size() < 2 * w || encoding_.At(tag, 0) != '<') return Fail();

        const TSplitName n = Split(name);
        TOpen o;
        o.rdf = n.ns == kRdf && n.local == "RDF";
        o.description = n.ns == kRdf && n.local == "Description";
        o.top_description = o.description && !open_.empty() && open_.back().rdf;
        // An attribute value ending in "/" does not mislead this, as its closing quote stands
        // before the ">".
        o.empty_tag = encoding_.At(tag, tag.size() - 2 * w) == '/' && encoding_.At(tag, tag.size() - w) == '>';
        // The element is not pushed yet, so back() is its parent: a property is a direct child of
        // a Description that itself stands directly in rdf:RDF.
        const bool property = !open_.empty() && open_.back().top_description;
        if (!open_.empty()) open_.back().has_elements = true;

        if (const auto wanted = Wanted(n)) {
            // The value starts after the start tag. Its end and the element's are provisional
            // until OnEnd sees the end tag.
            TXmpPacket::TSpan span{at, at + tag.size(), at + tag.size(), at + tag.size(), {}, {}, false, {}};
            if (o.empty_tag) {
                // An empty tag has no place for a value, so its "/>" is what gets replaced: <x:a/>
                // set to 1 becomes <x:a>1</x:a>, with any attributes kept. TagName gives bytes
                // already in the packet's encoding, so they are not encoded again.
                span.value_begin = span.whole_end - 2 * w;
                span.before_value = encoding_.Encode(">");
                span.after_value = encoding_.Encode("</") + std::string(encoding_.TagName(tag)) + encoding_.Encode(">");
            }
            o.field = AddField({*wanted, false, property, true, {}}, std::move(span));
        }
        for (const XML_Char** a = attributes; a[0] && a[1]; a += 2) {
            const TSplitName an = Split(a[0]);
            const auto wanted = Wanted(an);
            if (!wanted) continue;
            const std::string qname = encoding_.Encode(
                an.prefix.empty() ? std::string(an.local) : std::string(an.prefix) + ":" + std::string(an.local));
            const auto found = encoding_.FindAttribute(tag, qname);
            // Expat reported the attribute, so not finding it means that the scan and expat
            // disagree on the text, and the packet is refused rather than edited at a wrong place.
            if (!found) return Fail();
            // The value from expat has its references resolved while the span covers the raw text,
            // so the two can differ in length: "&amp;" is five characters for one.
            AddField({*wanted, true, o.top_description, true, a[1]}, {at + found->begin,
                                                                      at + found->end,
                                                                      at + found->value_begin,
                                                                      at + found->value_end,
                                                                      {},
                                                                      {},
                                                                      false,
                                                                      {}});
        }
        // Elements nobody asked for are pushed as well, so that each OnEnd pops its own start.
        open_.push_back(o);
    }

    void OnEnd() {
        if (open_.empty()) return Fail();
        const TOpen o = open_.back();
        open_.pop_back();
        if (!o.field) return;
        TXmpPacket::TField& field = packet_.fields_[*o.field];
        TXmpPacket::TSpan& span = packet_.spans_[*o.field];
        // An element with children is not simple: its gathered text is dropped and Set leaves it
        // alone, since a plain value would overwrite the children.
        field.simple = !o.has_elements;
        if (!field.simple) field.value.clear();
        // Its span was completed in OnStart, and there is no end tag to measure.
        if (o.empty_tag) return;
        const auto current = Current();
        if (!current || current->first < span.value_begin) return Fail();
        // Expat now stands at the end tag: the value stops where that tag begins, and the element
        // where it ends.
        span.value_end = current->first;
        span.whole_end = current->first + current->second;
    }

    // Callbacks run inside expat's C code, which nothing may be thrown
    // through.
    template <typename F>
    static void Guarded(void* self, F&& f) {
        auto& reader = *static_cast<TXmpReader*>(self);
        if (reader.failed_) return;
        try {
            f(reader);
        } catch (...) {
            reader.Fail();
        }
    }

    static void XMLCALL Start(void* self, const XML_Char* name, const XML_Char** attributes) {
        Guarded(self, [&](TXmpReader& r) { r.OnStart(name, attributes); });
    }
    static void XMLCALL End(void* self, const XML_Char*) {
        Guarded(self, [](TXmpReader& r) { r.OnEnd(); });
    }
    static void XMLCALL Characters(void* self, const XML_Char* text, int length) {
        Guarded(self, [&](TXmpReader& r) {
            // Expat may hand over one text in several pieces, so they are appended. Text goes to
            // the innermost open element alone, not to those around it.
            if (!r.open_.empty() && r.open_.back().field && length > 0)
                r.packet_.fields_[*r.open_.back().field].value.append(text, static_cast<std::size_t>(length));
        });
    }
    // Declarations could give entities whose text grows without bound.
    static void XMLCALL Doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        Guarded(self, [](TXmpReader& r) { r.Fail(); });
    }

    TXmpPacket& packet_;
    const std::vector<TXmpName>& names_;
    const TXmpPacket::TEncoding encoding_;
    XML_Parser parser_ = nullptr;
    std::vector<TOpen> open_;
    bool failed_ = false;
};

std::optional<TXmpPacket> TXmpPacket::Read(std::string_view text, const std::vector<TXmpName>& names) {
    TXmpPacket packet;
    // The spans count bytes in this copy, so the caller's text need not outlive the packet.
    packet.text_.assign(text);
    const TEncoding encoding = TEncoding::Of(text);
    packet.width_ = encoding.width;
    packet.big_endian_ = encoding.big_endian;
    if (!TXmpReader(packet, names).Read()) return std::nullopt;
    return packet;
}

void TXmpPacket::Set(std::size_t field, std::string_view value) {
    if (field >= fields_.size()) return;
    TSpan& span = spans_[field];
    // A field that is removed or holds elements is left as it is, without a word to the caller.
    if (span.removed || !fields_[field].simple) return;
    // Setting the value already there is no edit, so the packet stays unchanged. After an earlier
    // Set this shortcut is closed, as the old value must then replace the new one.
    if (!span.new_value && value == fields_[field].value) return;
    // Escaping comes first because it works on UTF-8 bytes, before they may become UTF-16.
    span.new_value = TEncoding{width_, big_endian_}.Encode(Escaped(value));
}

void TXmpPacket::Remove(std::size_t field) {
    // Final: Set ignores the field from now on, and Text cuts it out even if a new value was set
    // before.
    if (field < spans_.size()) spans_[field].removed = true;
}

bool TXmpPacket::Changed() const {
    // Tells whether an edit is noted, not whether the text differs: a value set to another and
    // back still counts.
    return std::any_of(spans_.begin(), spans_.end(), [](const TSpan& s) { return s.removed || s.new_value; });
}

// Copies the packet and puts the edits in on the way, in order of place, so bytes outside them
// come out as they were. text_ and the spans stay untouched, and more edits may follow.
std::string TXmpPacket::Text() const {
    struct TEdit {
        std::size_t begin, end;
        std::string text;
    };
    std::vector<TEdit> edits;
    for (const TSpan& s : spans_) {
        if (s.removed)
            edits.push_back({s.whole_begin, s.whole_end, {}});
        else if (s.new_value)
            edits.push_back({s.value_begin, s.value_end, s.before_value + *s.new_value + s.after_value});
    }
    // An element that goes takes what is inside it, changed or not; the
    // outer one comes first where both begin together.
    std::sort(edits.begin(), edits.end(),
              [](const TEdit& a, const TEdit& b) { return a.begin != b.begin ? a.begin < b.begin : a.end > b.end; });
    std::string out;
    out.reserve(text_.size());
    std::size_t done = 0;
    for (const TEdit& e : edits) {
        // `done` is the end of the last edit applied. With an element removed from 100 to 300, a
        // change inside it at 150 begins before 300 and is skipped.
        if (e.begin < done || e.end > text_.size() || e.end < e.begin) continue;
        out.append(text_, done, e.begin - done);
        out += e.text;
        done = e.end;
    }
    out.append(text_, done);
    return out;
}

}  // namespace tolvenor
