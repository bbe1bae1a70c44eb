/*
 * Checks how separate answers for microphone and camera become one answer for a request that may
 * need both. An absent answer means that device was not asked for, which is different from the
 * answer Default.
 */
#include "gtk/browser/permission_answer.h"

#include <gtest/gtest.h>

namespace {

using fw::PermissionAnswer;
constexpr auto A = PermissionAnswer::Allow;
constexpr auto D = PermissionAnswer::Deny;
constexpr auto F = PermissionAnswer::Default;

struct Case {
    std::optional<PermissionAnswer> microphone, camera;
    PermissionAnswer expected;
};

TEST(GtkPermissionAnswer, CombinesMicrophoneAndCameraAnswers) {
    // The stricter answer wins: Deny over Default, Default over Allow. An absent device has no
    // say, and when both are absent the result is Default.
    const Case cases[] = {
        {A, std::nullopt, A},
        {D, std::nullopt, D},
        {F, std::nullopt, F},
        {std::nullopt, A, A},
        {std::nullopt, D, D},
        {std::nullopt, F, F},
        {A, A, A},
        {A, D, D},
        {D, A, D},
        {A, F, F},
        {F, A, F},
        {D, F, D},
        {F, D, D},
        {F, F, F},
        {std::nullopt, std::nullopt, F},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw::gtk::combine_media_answers(c.microphone, c.camera), c.expected)
            << "mic=" << (c.microphone ? int(*c.microphone) : -1)
            << " cam=" << (c.camera ? int(*c.camera) : -1);
}

}  // namespace
