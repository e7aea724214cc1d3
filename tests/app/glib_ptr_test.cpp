// The shell's owning pointers and owning signal connections, on plain GObjects: a reference is
// dropped exactly once, and a handler's data lives exactly as long as its connection.

#include "shell/glib_ptr.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace harvelo::shell {
namespace {

// A GObject whose finalization the test can see.
struct WatchedObject {
    ObjectRef<GObject> ref{G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))};
    GObject* alive = ref.get();  // null once the object is finalized

    WatchedObject() { g_object_add_weak_pointer(ref.get(), reinterpret_cast<gpointer*>(&alive)); }
    ~WatchedObject() {
        if (alive) g_object_remove_weak_pointer(alive, reinterpret_cast<gpointer*>(&alive));
    }
};

// Handler data that records its deletion and the calls it saw.
struct Witness {
    bool& deleted;
    int calls = 0;
    ~Witness() { deleted = true; }
};

void count_call(GObject*, GParamSpec*, gpointer data) { ++static_cast<Witness*>(data)->calls; }

void emit_notify(GObject* object) {
    GParamSpec* spec = g_param_spec_int("any", nullptr, nullptr, 0, 1, 0, G_PARAM_READWRITE);
    g_param_spec_ref_sink(spec);
    g_signal_emit_by_name(object, "notify", spec);
    g_param_spec_unref(spec);
}

TEST(ObjectRef, EachReferenceIsDroppedOnceWhenItsPointerGoes) {
    WatchedObject object;
    auto second = add_ref(object.ref.get());
    object.ref.reset();
    EXPECT_NE(object.alive, nullptr) << "the reference taken by add_ref keeps the object";
    second.reset();
    EXPECT_EQ(object.alive, nullptr);
}

TEST(ConnectOwning, TheHandlerGetsTheDataUntilItIsDisconnected) {
    WatchedObject object;
    bool deleted = false;
    auto witness = std::make_unique<Witness>(deleted);
    const Witness* seen = witness.get();
    const gulong id =
        connect_owning(object.ref.get(), "notify", G_CALLBACK(count_call), std::move(witness));
    emit_notify(object.ref.get());
    emit_notify(object.ref.get());
    EXPECT_EQ(seen->calls, 2);
    EXPECT_FALSE(deleted);
    g_signal_handler_disconnect(object.ref.get(), id);
    EXPECT_TRUE(deleted);
    EXPECT_NE(object.alive, nullptr);
}

TEST(ConnectOwning, TheDataGoesWithTheObject) {
    WatchedObject object;
    bool deleted = false;
    connect_owning(object.ref.get(), "notify", G_CALLBACK(count_call),
                   std::make_unique<Witness>(deleted));
    EXPECT_FALSE(deleted);
    object.ref.reset();
    EXPECT_EQ(object.alive, nullptr);
    EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace harvelo::shell
