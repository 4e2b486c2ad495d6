// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// An XMP packet kept as its bytes and changed only where a value must
// change: the rest, its layout, padding and wrapper, stays as its writer
// left it. Each packet has a parser of its own and nothing is registered
// anywhere, so packets are read on any number of threads and one packet's
// namespaces never reach another's.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvenor {

// A property or a field of a structure as XML names it: its namespace URI
// and local name. The prefix a packet binds to the URI plays no part.
struct TXmpName {
    std::string ns, local;
};

class TXmpPacket {
public:
    // Where one of the names asked for stands in the packet.
    struct TField {
        std::size_t name;  // its index among the names asked for
        bool attribute;    // written as an attribute (tiff:Orientation="6") or as an element
        // A property of the resource an rdf:Description of rdf:RDF describes,
        // not a part of a structure or an array.
        bool top_level;
        // Its value is text: an attribute, or an element with no elements
        // inside.
        bool simple;
        std::string value;  // the text as XML reads it, entities resolved; empty when not simple
    };

    // Reads `text` (UTF-8 or UTF-16, NULs after the packet allowed) and
    // finds every element and attribute named in `names`, in the packet's
    // order; none when the text is no well-formed XML or carries a
    // document type (an XMP packet has none).
    static std::optional<TXmpPacket> Read(std::string_view text, const std::vector<TXmpName>& names);

    const std::vector<TField>& Fields() const { return fields_; }
    // Where a field stands in the text read, as byte places: an element from
    // its start tag to its end tag, an attribute from the space before it to
    // its closing quote. A field is part of another (a field of a structure,
    // an item of an array) exactly when it stands within it.
    std::pair<std::size_t, std::size_t> Extent(std::size_t field) const {
        return {spans_[field].whole_begin, spans_[field].whole_end};
    }
    // Where a simple field's value stands in the text read, as byte places.
    std::pair<std::size_t, std::size_t> ValueExtent(std::size_t field) const {
        return {spans_[field].value_begin, spans_[field].value_end};
    }

    // Gives a simple field another value; a value it has already is no
    // change. Nothing happens to a field that is not simple or is removed.
    void Set(std::size_t field, std::string_view value);
    // Removes a field: an element with all it holds, or an attribute with the
    // space before it.
    void Remove(std::size_t field);

    bool Changed() const;
    // The packet with the changes made, every other byte as read.
    std::string Text() const;

private:
    // What Read found of a field in the text, and what became of it.
    struct TSpan {
        std::size_t whole_begin, whole_end;  // what a removal takes away
        std::size_t value_begin, value_end;  // what a new value replaces
        // Around a new value: an element written empty (<a/>) has its "/>"
        // replaced by ">value</a>".
        std::string before_value, after_value;
        bool removed = false;
        std::optional<std::string> new_value;  // escaped for the text
    };

    struct TEncoding;

    std::string text_;
    std::size_t width_ = 1;  // of the text's units: 2 in UTF-16
    bool big_endian_ = false;
    std::vector<TField> fields_;
    std::vector<TSpan> spans_;

    friend class TXmpReader;
};

}  // namespace tolvenor
