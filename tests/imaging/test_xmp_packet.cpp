// SPDX-License-Identifier: GPL-3.0-or-later

// An XMP packet carried as its bytes: only the values the turned picture
// makes untrue change, found by namespace and name whatever the prefix;
// everything else stays byte for byte; what is no XML is left out; and no
// packet, however mangled, makes the reader step outside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "batch/rotate_file.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metadata.h"
#include "imaging/rotate.h"
#include "imaging/xmp_packet.h"
#include "testkit/testkit.h"

using namespace tolvenor;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The length is given because the text ends in a zero byte that belongs to the signature: 28
// characters and the terminator make 29. Built from the literal alone, the string would stop
// before that byte.
const std::string kSignature("http://ns.adobe.com/xap/1.0/", 29);

// A packet as editors write it, around the rdf:Description given: wrapper,
// the usual namespaces and padding.
std::string Packet(const std::string& description) {
    // The text ends right after the closing xpacket instruction, with no newline. The test of a
    // full segment counts back from the end to put more padding in front of that instruction, so
    // nothing may be appended here.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n  " +
           description + "\n </rdf:RDF>\n</x:xmpmeta>\n" + std::string(200, ' ') + "\n<?xpacket end=\"w\"?>";
}

// There is no space at either end, so callers put one before it and start what follows with
// another. The rdf prefix is missing because Packet binds it on the element around the
// description.
constexpr const char* kNs =
    "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// The packet in UTF-16, which some writers use; `utf8` holds no character
// beyond the first plane.
std::string Utf16(const std::string& utf8, bool big_endian) {
    // No byte order mark is put in front, so the output starts with the two bytes of '<', 3C 00 or
    // 00 3C, and the reader has to tell the byte order from the text itself.
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length of the sequence, and the loop below reads that many bytes
        // unchecked, so the input must end on a whole character. The mark inside Packet, EF BB BF,
        // takes the three-byte way: 0F, then 3FB, then FEFF.
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        unsigned code = length == 1 ? c : c & (length == 2 ? 0x1F : 0x0F);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        const char high = static_cast<char>(code >> 8), low = static_cast<char>(code & 0xFF);
        // Each code becomes one 16-bit unit. '<' is written as 00 3C in big-endian order and as 3C
        // 00 in little-endian order.
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    }
    return out;
}

// The XMP segments a photo's metadata gives for a 48 x 64 turned picture.
std::vector<Bytes> XmpSegmentsFor(const std::string& payload, std::vector<std::string>* left_out = nullptr) {
    JpegMarkers markers;
    // 0xE1 is APP1, the JPEG marker that XMP travels in. The payload must bring its own signature,
    // since nothing is added here.
    markers.segments.push_back({0xE1, Bytes(payload.begin(), payload.end())});
    TPhotoMetadata metadata(markers);
    std::vector<Bytes> out;
    for (JpegMarker& m : metadata.SegmentsFor(48, 64, [](int) { return Bytes{}; })) out.push_back(m.payload);
    // The list is fetched after SegmentsFor has run, so it holds what was given up while writing
    // as well as what was given up while reading.
    if (left_out) *left_out = metadata.LeftOut();
    return out;
}

// Both texts are the bare description. The test puts them through the same Packet and the same
// encoding, so a difference in the result can come from the edit alone.
struct EditCase {
    const char* what;
    std::string before, after;  // the rdf:Description, as read and as it must be written
};

// Seven descriptions are run in four encodings, and the whole payload is compared each time. A
// change in quotes, spacing, padding, byte order or trailing zeros therefore fails as surely as a
// wrong value.
TEST(XmpPacket, OnlyTheUntrueValuesChangeWhereverAndHoweverTheyAreWritten) {
    // The start tag is left open so that a case can add attributes before closing it with "/>" or
    // ">".
    const std::string d = std::string("<rdf:Description rdf:about=\"\" ") + kNs;
    // The source says 64 x 48, so widths become 48, heights 64 and orientations 1. A value is
    // replaced whole: the reference for 6 and the CDATA 4 read as 64 and become a plain 48. A
    // removed attribute takes the space before it along, while a removed element leaves the white
    // space on both sides. An empty element is opened up to hold its value. Orientation inside a
    // structure, or on a nested description, speaks of something other than the photo and stays as
    // it is.
    const EditCase cases[] = {
        {"attributes",
         d + " tiff:Orientation=\"6\" tiff:ImageWidth=\"64\" tiff:ImageLength=\"48\" dc:format=\"image/jpeg\"/>",
         d + " tiff:Orientation=\"1\" tiff:ImageWidth=\"48\" tiff:ImageLength=\"64\" dc:format=\"image/jpeg\"/>"},
        {"elements",
         d + ">\n   <tiff:Orientation>8</tiff:Orientation>\n   <exif:PixelXDimension>64</exif:PixelXDimension>\n"
             "   <exif:PixelYDimension>48</exif:PixelYDimension>\n  </rdf:Description>",
         d + ">\n   <tiff:Orientation>1</tiff:Orientation>\n   <exif:PixelXDimension>48</exif:PixelXDimension>\n"
             "   <exif:PixelYDimension>64</exif:PixelYDimension>\n  </rdf:Description>"},
        {"other prefixes and a default namespace",
         "<rdf:Description xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"3\">"
         "<PixelXDimension xmlns=\"http://ns.adobe.com/exif/1.0/\">64</PixelXDimension></rdf:Description>",
         "<rdf:Description xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"1\">"
         "<PixelXDimension xmlns=\"http://ns.adobe.com/exif/1.0/\">48</PixelXDimension></rdf:Description>"},
        {"the usual prefixes bound to foreign namespaces",
         "<rdf:Description xmlns:tiff=\"http://example.com/not-tiff/\" xmlns:dc=\"http://ns.adobe.com/tiff/1.0/\" "
         "tiff:Orientation=\"6\" dc:Orientation=\"6\"><tiff:ImageWidth>64</tiff:ImageWidth></rdf:Description>",
         "<rdf:Description xmlns:tiff=\"http://example.com/not-tiff/\" xmlns:dc=\"http://ns.adobe.com/tiff/1.0/\" "
         "tiff:Orientation=\"6\" dc:Orientation=\"1\"><tiff:ImageWidth>64</tiff:ImageWidth></rdf:Description>"},
        {"single quotes, space around the equals sign, entities and references",
         d + "\n   tiff:Orientation = '6'\tdc:title='A &amp; B &lt;C&gt; &#233;'>"
             "<exif:PixelXDimension>&#54;<![CDATA[4]]></exif:PixelXDimension></rdf:Description>",
         d + "\n   tiff:Orientation = '1'\tdc:title='A &amp; B &lt;C&gt; &#233;'>"
             "<exif:PixelXDimension>48</exif:PixelXDimension></rdf:Description>"},
        {"thumbnails as an element and as an attribute",
         d + " xmp:Thumbnails=\"old\" tiff:Orientation=\"6\">\n   <xmp:Thumbnails><rdf:Alt><rdf:li "
             "rdf:parseType=\"Resource\"><xmp:Thumbnails>nested</xmp:Thumbnails></rdf:li></rdf:Alt>"
             "</xmp:Thumbnails>\n   <dc:creator><rdf:Seq><rdf:li>Me</rdf:li></rdf:Seq></dc:creator>\n"
             "  </rdf:Description>",
         d + " tiff:Orientation=\"1\">\n   \n   <dc:creator><rdf:Seq><rdf:li>Me</rdf:li></rdf:Seq></dc:creator>\n"
             "  </rdf:Description>"},
        {"an empty element, and values inside structures that are no properties of the photo",
         d + "><tiff:Orientation/><xmp:Info rdf:parseType=\"Resource\"><tiff:Orientation>6</tiff:Orientation>"
             "</xmp:Info><dc:x><rdf:Description tiff:ImageWidth=\"5\"/></dc:x></rdf:Description>",
         d + "><tiff:Orientation>1</tiff:Orientation><xmp:Info rdf:parseType=\"Resource\"><tiff:Orientation>6"
             "</tiff:Orientation></xmp:Info><dc:x><rdf:Description tiff:ImageWidth=\"5\"/></dc:x></rdf:Description>"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Files may carry zero bytes after the packet, and these must come back in the same
        // number. Five of them after UTF-16 text leave half a unit at the end, which must neither
        // spoil the reading nor get lost.
        const std::function<std::string(const std::string&)> encodings[] = {
            [](const std::string& text) { return text; },
            [](const std::string& text) { return text + std::string(3, '\0'); },
            [](const std::string& text) { return Utf16(text, true) + std::string(5, '\0'); },
            [](const std::string& text) { return Utf16(text, false) + std::string(4, '\0'); },
        };
        for (const auto& encoded : encodings) {
            std::vector<std::string> left_out;
            const std::vector<Bytes> out = XmpSegmentsFor(kSignature + encoded(Packet(c.before)), &left_out);
            // Dropping the thumbnails is part of the edit and must not be reported as a loss.
            EXPECT_TRUE(left_out.empty());
            const std::string expected = kSignature + encoded(Packet(c.after));
            // This has to be an assertion because the next line reads the first element.
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(std::string(out[0].begin(), out[0].end()), expected);
        }
    }
}

TEST(XmpPacket, WhatIsTrueAlreadyIsTheSourcesPayload) {
    // The three values already fit a 48 x 64 picture, and the single quotes and five zero bytes
    // would show up any rewriting. The expected result is the input itself.
    const std::string payload = kSignature +
                                Packet(std::string("<rdf:Description ") + kNs +
                                       " tiff:Orientation='1' exif:PixelXDimension='48' tiff:ImageLength='64'"
                                       " tiff:Make='Cam'/>") +
                                std::string(5, '\0');
    EXPECT_EQ(XmpSegmentsFor(payload), (std::vector<Bytes>{Bytes(payload.begin(), payload.end())}));
}

TEST(XmpPacket, WhatIsNoXmlOrNoLongerFitsIsLeftOutAndNamed) {
    // The width has a single digit so that writing 48 makes the packet one byte longer, which the
    // last part of this test relies on.
    const std::string good = Packet(std::string("<rdf:Description ") + kNs + " exif:PixelXDimension='7'/>");
    // Some of these fail on more than broken tags. Prefixes a and b name the same namespace, so
    // the element has the same attribute twice. The DOCTYPE text is well formed, with b standing
    // for eight times ten characters, yet must be refused too. The last one has a second root
    // element.
    const std::string not_xml[] = {
        "",
        std::string(40, '\0'),
        good.substr(0, good.size() / 2),
        Packet("<rdf:Description><a></b></rdf:Description>"),
        Packet("<rdf:Description t:Orientation='6'/>"),  // an unbound prefix
        Packet("<rdf:Description xmlns:a='http://ns.adobe.com/tiff/1.0/' xmlns:b='http://ns.adobe.com/tiff/1.0/' "
               "a:Orientation='6' b:Orientation='6'/>"),
        "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>]>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>&b;</x:xmpmeta>",
        good + "<junk/>",
    };
    for (const std::string& text : not_xml) {
        SCOPED_TRACE(text.substr(0, 80));
        // The reader is asked directly, without the signature, and then through the metadata with
        // it, so that both refusals are pinned down.
        EXPECT_FALSE(TXmpPacket::Read(text, {{"http://ns.adobe.com/tiff/1.0/", "Orientation"}}));
        std::vector<std::string> left_out;
        EXPECT_TRUE(XmpSegmentsFor(kSignature + text, &left_out).empty());
        EXPECT_EQ(left_out, std::vector<std::string>{"the XMP packet, which cannot be read"});
    }

    // A packet that fills its segment to the last byte, whose width grows by
    // one digit.
    std::string full = kSignature + good;
    // 65533 is the most a segment can hold: its 16-bit length reaches 65535 and counts its own two
    // bytes. The signature is part of that sum. The filling goes before the closing instruction,
    // where padding belongs, so the packet stays readable.
    full.insert(full.size() - std::string("<?xpacket end=\"w\"?>").size(), 65533 - full.size(), ' ');
    ASSERT_EQ(full.size(), 65533u);
    std::vector<std::string> left_out;
    EXPECT_TRUE(XmpSegmentsFor(full, &left_out).empty());
    // Going from 7 to 48 needs 65534 bytes. The spare padding is not used up to make room, so the
    // packet is given up, and the message differs from the one for unreadable text.
    EXPECT_EQ(left_out, std::vector<std::string>{"the XMP packet, which cannot be written again"});
}

// The reader on its own, as a gain map's container directory needs it:
// every occurrence of a name, nested or not, set or removed one by one.
TEST(XmpPacket, FieldsAreFoundReadSetAndRemovedOneByOne) {
    const std::string text =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description xmlns:Container='http://ns.google.com/photos/1.0/container/' "
        "xmlns:Item='http://ns.google.com/photos/1.0/container/item/'><Container:Directory><rdf:Seq>"
        "<rdf:li rdf:parseType='Resource'><Container:Item Item:Semantic='Primary' Item:Mime='image/jpeg'/></rdf:li>"
        "<rdf:li rdf:parseType='Resource'><Container:Item Item:Semantic='GainMap' Item:Length='1234'/></rdf:li>"
        "<rdf:li rdf:parseType='Resource'><Container:Item Item:Semantic='Depth' Item:Length='99&amp;'/></rdf:li>"
        "</rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string item = "http://ns.google.com/photos/1.0/container/item/";
    // A field's name is an index into this list: 0 stands for Length and 1 for Directory.
    std::optional<TXmpPacket> packet =
        TXmpPacket::Read(text, {{item, "Length"}, {"http://ns.google.com/photos/1.0/container/", "Directory"}});
    ASSERT_TRUE(packet);
    const auto& f = packet->Fields();
    // Fields come in the order of the text, not of the names asked for, so the directory is first.
    // The primary item has no Length and gives no field, which leaves the directory and two
    // lengths.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].name, 1u);
    EXPECT_TRUE(f[0].top_level && !f[0].attribute && !f[0].simple);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(f[i].name, 0u);
        EXPECT_TRUE(f[i].attribute && f[i].simple && !f[i].top_level);
    }
    EXPECT_EQ(f[1].value, "1234");
    // Values are handed out decoded: the text has 99&amp;amp; and the field has 99 and a bare
    // ampersand.
    EXPECT_EQ(f[2].value, "99&");

    // Setting the value a field already has counts as no change, and Text then gives back the
    // input byte for byte.
    packet->Set(1, "1234");
    EXPECT_FALSE(packet->Changed());
    EXPECT_EQ(packet->Text(), text);
    packet->Set(0, "not text");  // a structure takes no value
    EXPECT_FALSE(packet->Changed());

    // Set takes plain text and escapes it on writing, so the angle brackets must not turn into
    // markup.
    packet->Set(1, "56<7>");
    packet->Remove(2);
    std::string expected = text;
    expected.replace(expected.find("1234"), 4, "56&lt;7&gt;");
    expected.erase(expected.find(" Item:Length='99&amp;'"), std::string(" Item:Length='99&amp;'").size());
    EXPECT_EQ(packet->Text(), expected);

    // The directory goes with all it holds, the changed value too.
    packet->Remove(0);
    // The expectation starts again from the untouched text, because the two earlier edits lie
    // within the removed range. They must neither be written nor shift where the removal ends.
    expected = text;
    expected.erase(expected.find("<Container:Directory>"),
                   expected.find("</rdf:Description>") - expected.find("<Container:Directory>"));
    EXPECT_EQ(packet->Text(), expected);
}

// Truncations and byte changes of the table's packets: no read goes outside
// the text (the sanitizer builds watch), and whatever reads as XML, its
// values set, reads again as XML with those values.
TEST(XmpPacket, MangledPacketsAreReadSafely) {
    const std::vector<TXmpName> names = {{"http://ns.adobe.com/tiff/1.0/", "Orientation"},
                                         {"http://ns.adobe.com/xap/1.0/", "Thumbnails"},
                                         {"http://ns.adobe.com/exif/1.0/", "PixelXDimension"}};
    const std::string utf8 =
        Packet(std::string("<rdf:Description ") + kNs +
               " tiff:Orientation = '6' exif:PixelXDimension=\"64\"><xmp:Thumbnails><rdf:Alt/></xmp:Thumbnails>"
               "<exif:PixelXDimension>6&amp;4</exif:PixelXDimension><tiff:Orientation/></rdf:Description>");
    // The second seed brings in zero bytes and two-byte units. The third has an empty element with
    // an attribute of the same name, so two edits fall within one tag.
    const std::string seeds[] = {
        utf8,
        Utf16(utf8, false),
        "<r xmlns:t='http://ns.adobe.com/tiff/1.0/'><t:Orientation>6</t:Orientation><t:Orientation t:Orientation='1'"
        "/></r>",
    };
    // Markup characters break or shift the structure, while a zero byte, 0x80 and 0xFF are bytes
    // that cannot stand alone in UTF-8 XML.
    const char replacements[] = {'<', '>', '/', '"', '\'', '=', ' ', ':', '&', '\0', '\x80', '\xff'};
    int read = 0, mangled = 0;
    // An assertion that fails in here leaves this lambda but not the test, so the remaining texts
    // are still tried.
    const auto check = [&](const std::string& text) {
        ++mangled;
        std::optional<TXmpPacket> packet = TXmpPacket::Read(text, names);
        // Refusing a mangled text is a correct outcome; the demands below hold for what was
        // accepted.
        if (!packet) return;
        ++read;
        // Structures are included on purpose: they ignore the value, and the check further down
        // skips them.
        for (std::size_t i = 0; i < packet->Fields().size(); ++i) packet->Set(i, "12");
        const std::string changed = packet->Text();
        std::optional<TXmpPacket> again = TXmpPacket::Read(changed, names);
        ASSERT_TRUE(again) << changed;
        // An edit must neither hide a field nor make a new one, for instance by closing a quote or
        // tag in the wrong place.
        ASSERT_EQ(again->Fields().size(), packet->Fields().size()) << changed;
        for (const TXmpPacket::TField& f : again->Fields()) {
            if (f.simple) {
                EXPECT_EQ(f.value, "12") << changed;
            }
        }
        // Removal follows the setting of the same fields, some of which may lie within others. The
        // text is built for the overlapping edits it has to cope with, and its content is not
        // compared.
        for (std::size_t i = 0; i < packet->Fields().size(); ++i) packet->Remove(i);
        (void)packet->Text();
    };
    for (const std::string& seed : seeds) {
        // The bound is inclusive, so the empty text and the whole seed are tried as well.
        for (std::size_t cut = 0; cut <= seed.size(); ++cut) check(seed.substr(0, cut));
        // Each position is tried with twelve replacements, and after each one with the byte taken
        // out. Together with the cuts, a seed of n bytes adds 25n + 1 to the count.
        for (std::size_t at = 0; at < seed.size(); ++at)
            for (const char c : replacements) {
                std::string text = seed;
                text[at] = c;
                check(text);
                text.erase(at, 1);
                check(text);
            }
    }
    // Without this floor of one in twenty, a reader that refused everything would pass the test.
    EXPECT_GT(read, mangled / 20) << "the mangling left too little XML to edit";
}

// Exiftool, an independent reader, on turned photos whose packets an
// editor (exiftool itself) and a hand with odd prefixes wrote.
TEST(XmpPacket, AnIndependentReaderSeesTheTurnedPhotoAndWhatWasKept) {
    if (!testkit::HaveCommand("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    testkit::TempDir dir;
    const std::string by_exiftool = dir / "exiftool.jpg", by_hand = dir / "hand.jpg";
    testkit::WriteJpegFile(by_exiftool, testkit::PhotoLikeBitmap(64, 48));
    int status = 0;
    // The "#=" form stores the number 6 itself instead of looking up a description. Errors are
    // sent to the output as well, so that a failure shows what the tool said.
    const std::string said = testkit::RunCommand(
        "exiftool -q -overwrite_original -XMP-tiff:Orientation#=6 -XMP-exif:ExifImageWidth=64 "
        "-XMP-exif:ExifImageHeight=48 -XMP-tiff:ImageWidth=64 -XMP-tiff:ImageHeight=48 '-XMP-dc:Creator=A. Person' "
        "'-XMP-dc:Rights=All rights reserved' " +
            testkit::Quoted(by_exiftool) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << said;
    testkit::JpegOptions options;
    // This packet has no tiff:ImageWidth, unlike the one written by the tool, so the pair covers
    // both a value to correct and a value that must not be added.
    options.xmp = Packet(
        "<rdf:Description xmlns:T='http://ns.adobe.com/tiff/1.0/' xmlns:E='http://ns.adobe.com/exif/1.0/'"
        " xmlns:D='http://purl.org/dc/elements/1.1/' T:Orientation='6' E:PixelXDimension = '64'"
        " E:PixelYDimension='48'><D:creator><rdf:Seq><rdf:li>A. Person</rdf:li></rdf:Seq></D:creator>"
        "<D:rights><rdf:Alt><rdf:li xml:lang='x-default'>All rights reserved</rdf:li></rdf:Alt></D:rights>"
        "</rdf:Description>");
    testkit::WriteJpegFile(by_hand, testkit::PhotoLikeBitmap(64, 48), options);

    for (const std::string& src : {by_exiftool, by_hand}) {
        SCOPED_TRACE(src);
        testkit::RecordingBox box;
        ASSERT_TRUE(Rotate(src, dir / "out.jpg", {-90, {.Quality = 90}}, box));
        // An empty box shows that the packet was carried over without any message to the user.
        EXPECT_TRUE(box.infos.empty());
        EXPECT_TRUE(box.warnings.empty());
        // The order matters: the checks below take the orientation from position 0 and the width
        // from position 5.
        const std::vector<std::string> tags = {
            "XMP-tiff:Orientation", "XMP-exif:ExifImageWidth", "XMP-exif:ExifImageHeight",
            "XMP-dc:Creator",       "XMP-dc:Rights",           "XMP-tiff:ImageWidth"};
        const std::vector<std::string> before = testkit::ExifToolTags(src, tags);
        // The source must really say 6, or the 1 found afterwards would prove nothing.
        EXPECT_EQ(before[0], "6");
        // A quarter turn makes 48 x 64 of the 64 x 48 source. A "-" stands for a tag that is not
        // there, and a width missing before must still be missing afterwards.
        EXPECT_EQ(testkit::ExifToolTags(dir / "out.jpg", tags),
                  (std::vector<std::string>{"1", "48", "64", "A. Person", "All rights reserved",
                                            before[5] == "-" ? "-" : "48"}));
    }
}

}  // namespace
