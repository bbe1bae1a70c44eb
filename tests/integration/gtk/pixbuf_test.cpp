#include "gtk/pixbuf.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

// Runs while GLib initialises the class of TestWaitingObject, holding its class-initialisation
// lock.
void (*g_during_class_init)() = nullptr;

struct TestWaitingObject {
    GObject parent;
};
struct TestWaitingObjectClass {
    GObjectClass parent;
};
G_DEFINE_TYPE(TestWaitingObject, test_waiting_object, G_TYPE_OBJECT)
void test_waiting_object_class_init(TestWaitingObjectClass*) { g_during_class_init(); }
void test_waiting_object_init(TestWaitingObject*) {}

// A 1x1 PNG.
constexpr const char* PNG_BASE64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg"
    "==";

// As at the shell's start: the window icon is decoded on another thread while the main thread
// initialises GTK's classes, one of which may wait for the image types. The decode must finish
// although the main thread holds the class-initialisation lock meanwhile. In a process of its own,
// where no image type is registered yet (a death test runs the test again in a new process).
TEST(GtkPixbufDeathTest, AnIconDecodesOnAnotherThreadWhileTheMainThreadInitialisesAClass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fw::gtk::prepare_pixbuf_types();
            static fw::Icon icon;
            gsize size = 0;
            guchar* bytes = g_base64_decode(PNG_BASE64, &size);
            icon.bytes.assign(bytes, bytes + size);
            g_free(bytes);
            static bool decoded = false;
            g_during_class_init = [] {
                auto future =
                    std::async(std::launch::async, [] { return fw::gtk::pixbuf_from_icon(icon); });
                // A decode that cannot finish is stuck for good; the process then ends without
                // joining its thread.
                if (future.wait_for(30s) != std::future_status::ready) _exit(1);
                decoded = future.get().get() != nullptr;
            };
            g_type_class_unref(g_type_class_ref(test_waiting_object_get_type()));
            _exit(decoded ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
