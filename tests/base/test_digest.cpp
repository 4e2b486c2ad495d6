// SPDX-License-Identifier: GPL-3.0-or-later
// The hashes a journal records, against the published examples and
// sha256sum, at every length around the block edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.h"
#include "testkit/testkit.h"

using namespace tolvenor;

namespace {

std::string Sha(const std::string& text) { return Sha256Hex(text.data(), text.size()); }

TEST(Sha256, PublishedExamples) {
    EXPECT_EQ(Sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, AgreesWithSha256sumAtEveryLengthAroundTheBlocks) {
    testkit::TempDir dir;
    std::vector<std::uint8_t> bytes;
    for (std::size_t length = 0; length <= 130; ++length) {
        SCOPED_TRACE(length);
        testkit::WriteBytes(dir / "data", bytes);
        EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()),
                  testkit::RunCommand("sha256sum < " + testkit::Quoted(dir / "data")).substr(0, 64));
        bytes.push_back(static_cast<std::uint8_t>(length * 37 + 11));
    }
}

}  // namespace
