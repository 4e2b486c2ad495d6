// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// XMP packets with face regions, as photo managers write them, around
// rectangles of a stored picture.
#include <string>
#include <vector>

namespace testkit {

// The forms a region is written in: the Metadata Working Group's, as
// attributes and as elements; Microsoft's; IPTC's rectangles (relative and
// in pixels), circles and polygons.
enum class RegionForm { Mwg, MwgElements, Microsoft, IptcRelative, IptcPixel, IptcCircle, IptcPolygon };

// A rectangle in pixels of the stored picture.
struct RegionRect {
    double x, y, w, h;
};

// The region list of one form, one region per rectangle, for a picture
// stored `width` x `height`: a circle at the rectangle's centre, as high as
// it; a polygon by its four corners. Regions are named "Ann" (MWG,
// Microsoft) or have the id "r" (IPTC). The MWG list's AppliedToDimensions
// gives the size as shown of a photo stored on its side (height x width),
// as real files do.
std::string RegionsXmp(RegionForm form, const std::vector<RegionRect>& rects, int width, int height);

// A whole packet, wrapper and padding, with `properties` in its one
// rdf:Description, which binds the regions' namespaces.
std::string XmpPacketAround(const std::string& properties);

}  // namespace testkit
