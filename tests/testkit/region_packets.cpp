// SPDX-License-Identifier: GPL-3.0-or-later
#include "testkit/region_packets.h"

#include <sstream>

namespace testkit {

namespace {

constexpr const char* kNamespaces =
    "xmlns:mwg-rs=\"http://www.metadataworkinggroup.com/schemas/regions/\" "
    "xmlns:stArea=\"http://ns.adobe.com/xmp/sType/Area#\" "
    "xmlns:stDim=\"http://ns.adobe.com/xap/1.0/sType/Dimensions#\" "
    "xmlns:MP=\"http://ns.microsoft.com/photo/1.2/\" xmlns:MPRI=\"http://ns.microsoft.com/photo/1.2/t/RegionInfo#\" "
    "xmlns:MPReg=\"http://ns.microsoft.com/photo/1.2/t/Region#\" "
    "xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\"";

// Enough digits that a rectangle's edges come back to the pixel.
std::string N(double v) {
    std::ostringstream s;
    s.precision(10);
    s << v;
    return s.str();
}

}  // namespace

std::string XmpPacketAround(const std::string& properties) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\" " +
           std::string(kNamespaces) + ">\n" + properties + "\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n" +
           std::string(100, ' ') + "\n<?xpacket end=\"w\"?>";
}

std::string RegionsXmp(RegionForm form, const std::vector<RegionRect>& rects, int width, int height) {
    std::string items;
    for (const RegionRect& r : rects) {
        const double x = r.x / width, y = r.y / height, w = r.w / width, h = r.h / height;
        const auto element = [](const std::string& name, const std::string& value) {
            return "<Iptc4xmpExt:" + name + ">" + value + "</Iptc4xmpExt:" + name + ">";
        };
        const auto boundary = [&](const std::string& shape, const std::string& unit, const std::string& fields) {
            return "<rdf:li rdf:parseType=\"Resource\">" + element("rId", "r") +
                   "<Iptc4xmpExt:RegionBoundary rdf:parseType=\"Resource\">" + element("rbShape", shape) +
                   element("rbUnit", unit) + fields + "</Iptc4xmpExt:RegionBoundary></rdf:li>";
        };
        switch (form) {
            case RegionForm::Mwg:
                items += "<rdf:li><rdf:Description mwg-rs:Name=\"Ann\" mwg-rs:Type=\"Face\"><mwg-rs:Area stArea:x=\"" +
                         N(x + w / 2) + "\" stArea:y=\"" + N(y + h / 2) + "\" stArea:w=\"" + N(w) + "\" stArea:h=\"" +
                         N(h) + "\" stArea:unit=\"normalized\"/></rdf:Description></rdf:li>";
                break;
            case RegionForm::MwgElements:
                items +=
                    "<rdf:li rdf:parseType=\"Resource\"><mwg-rs:Name>Ann</mwg-rs:Name>"
                    "<mwg-rs:Area rdf:parseType=\"Resource\"><stArea:x>" +
                    N(x + w / 2) + "</stArea:x><stArea:y>" + N(y + h / 2) + "</stArea:y><stArea:w>" + N(w) +
                    "</stArea:w><stArea:h>" + N(h) + "</stArea:h></mwg-rs:Area></rdf:li>";
                break;
            case RegionForm::Microsoft:
                items += "<rdf:li rdf:parseType=\"Resource\"><MPReg:Rectangle>" + N(x) + ", " + N(y) + ", " + N(w) +
                         ", " + N(h) +
                         "</MPReg:Rectangle><MPReg:PersonDisplayName>Ann</MPReg:PersonDisplayName></rdf:li>";
                break;
            case RegionForm::IptcRelative:
                items +=
                    boundary("rectangle", "relative",
                             element("rbX", N(x)) + element("rbY", N(y)) + element("rbW", N(w)) + element("rbH", N(h)));
                break;
            case RegionForm::IptcPixel:
                items += boundary(
                    "rectangle", "pixel",
                    element("rbX", N(r.x)) + element("rbY", N(r.y)) + element("rbW", N(r.w)) + element("rbH", N(r.h)));
                break;
            case RegionForm::IptcCircle:  // the circle inside the rectangle's height, at its centre
                items += boundary(
                    "circle", "relative",
                    element("rbX", N(x + w / 2)) + element("rbY", N(y + h / 2)) + element("rbRx", N(r.h / 2 / width)));
                break;
            case RegionForm::IptcPolygon: {
                std::string corners;
                for (const auto& [cx, cy] :
                     {std::pair{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}})
                    corners += "<rdf:li rdf:parseType=\"Resource\">" + element("rbX", N(cx)) + element("rbY", N(cy)) +
                               "</rdf:li>";
                items +=
                    boundary("polygon", "pixel",
                             "<Iptc4xmpExt:rbVertices><rdf:Seq>" + corners + "</rdf:Seq></Iptc4xmpExt:rbVertices>");
                break;
            }
        }
    }
    if (form == RegionForm::Mwg || form == RegionForm::MwgElements)
        return "<mwg-rs:Regions rdf:parseType=\"Resource\"><mwg-rs:AppliedToDimensions stDim:w=\"" + N(height) +
               "\" stDim:h=\"" + N(width) + "\" stDim:unit=\"pixel\"/><mwg-rs:RegionList><rdf:Bag>" + items +
               "</rdf:Bag></mwg-rs:RegionList></mwg-rs:Regions>";
    if (form == RegionForm::Microsoft)
        return "<MP:RegionInfo rdf:parseType=\"Resource\"><MPRI:Regions><rdf:Bag>" + items +
               "</rdf:Bag></MPRI:Regions></MP:RegionInfo>";
    return "<Iptc4xmpExt:ImageRegion><rdf:Bag>" + items + "</rdf:Bag></Iptc4xmpExt:ImageRegion>";
}

}  // namespace testkit
