#include "gtk/network_watch.h"

#include <gtest/gtest.h>

namespace {

void report_network(gboolean available) {
    g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", available);
}

// The watch hears the network come back, not go, and nothing once it is gone.
TEST(NetworkWatch, CallsBackWhenTheNetworkIsAvailableAgain) {
    int calls = 0;
    {
        fw::gtk::NetworkWatch watch([&] { ++calls; });
        report_network(FALSE);
        EXPECT_EQ(calls, 0);
        report_network(TRUE);
        report_network(TRUE);
        EXPECT_EQ(calls, 2);
    }
    report_network(TRUE);
    EXPECT_EQ(calls, 2);
}

}  // namespace
