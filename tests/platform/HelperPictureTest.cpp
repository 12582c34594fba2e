#include "platform/thumbnails/HelperPicture.h"

#include "platform/content/ExtractHelper.h"
#include "platform/content/TextExtractor.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdint>

using namespace ovra;
using namespace ovra::content;

namespace {

// A helper's answer holding a picture of width × height, as the protocol
// frames it.
HelperReply pictureReply(std::int32_t width, std::int32_t height)
{
    HelperReply reply;
    reply.status = HelperReply::Status::Answered;
    reply.outcome = ExtractedText::Outcome::Text;
    const std::int32_t size[2] = {width, height};
    reply.bytes = QByteArray(reinterpret_cast<const char*>(size), sizeof size) +
                  QByteArray(qsizetype(width) * height * 4, '\x7f');
    return reply;
}

} // namespace

// The app takes no more of a helper's picture than the side it asked for: a
// larger one is a helper that failed on the file, like any malformed reply.
TEST(HelperPicture, APictureLargerThanAskedForIsRefused)
{
    const auto taken = HelperPicture::fromReply(pictureReply(128, 96), 128);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->width, 128);
    EXPECT_EQ(taken->height, 96);

    EXPECT_FALSE(HelperPicture::fromReply(pictureReply(129, 96), 128));
    EXPECT_FALSE(HelperPicture::fromReply(pictureReply(96, 129), 128));
}
