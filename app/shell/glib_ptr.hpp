#pragma once

// Owning pointers for the objects of GLib, GTK and WebKitGTK: a unique_ptr whose deleter is the
// free or unref function that matches how the object was made, and signal connections that own
// their handler's data.

#include <glib-object.h>

#include <memory>

namespace harvelo::shell {

// Deletes through `release`, one of GLib's free or unref functions.
template <auto release>
struct ReleaseWith {
    void operator()(auto* object) const { release(object); }
};

// An object freed with `release`, for example Owned<GBytes, g_bytes_unref>.
template <typename T, auto release>
using Owned = std::unique_ptr<T, ReleaseWith<release>>;

// One reference to a GObject.
template <typename T>
using ObjectRef = Owned<T, g_object_unref>;

// A string allocated by GLib.
using OwnedString = Owned<char, g_free>;

// A new reference to `object`, which the caller already holds.
template <typename T>
ObjectRef<T> add_ref(T* object) {
    return ObjectRef<T>{static_cast<T*>(g_object_ref(object))};
}

// Connects `handler` to `signal` of `instance`, handing it `data`; the connection owns the data
// and deletes it when the handler is disconnected, at the latest when `instance` is finalized.
template <typename Data>
gulong connect_owning(gpointer instance, const char* signal, GCallback handler,
                      std::unique_ptr<Data> data) {
    return g_signal_connect_data(
        instance, signal, handler, data.release(),
        [](gpointer owned, GClosure*) { delete static_cast<Data*>(owned); }, GConnectFlags{});
}

}  // namespace harvelo::shell
