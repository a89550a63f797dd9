#pragma once

// libdbus, opened when the accessibility bridge first needs it: the program
// does not link it, so it starts without it and runs where it is missing.

#include "DynamicLibrary.h"
#include "SysUtils.h"
#include "Utf8.h"

#include <dbus/dbus.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <new>
#include <utility>

// Typed from the header; the global name, as the member hides it in the class.
#define BLUEFORM_DBUS_FUNCTION(Name) decltype(&::Name) Name = FLibrary.Symbol<decltype(::Name)>(#Name)

class TDBusLibrary {
    TDynamicLibrary FLibrary{"libdbus-1.so.3"};

public:
    BLUEFORM_DBUS_FUNCTION(dbus_error_init);
    BLUEFORM_DBUS_FUNCTION(dbus_error_free);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_open_private);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_close);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_unref);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_set_exit_on_disconnect);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_get_is_connected);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_get_unix_fd);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_read_write);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_dispatch);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_send);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_try_register_fallback);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_add_filter);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_has_messages_to_send);
    BLUEFORM_DBUS_FUNCTION(dbus_connection_get_dispatch_status);
    BLUEFORM_DBUS_FUNCTION(dbus_bus_set_unique_name);
    BLUEFORM_DBUS_FUNCTION(dbus_message_new_method_call);
    BLUEFORM_DBUS_FUNCTION(dbus_message_new_method_return);
    BLUEFORM_DBUS_FUNCTION(dbus_message_new_error);
    BLUEFORM_DBUS_FUNCTION(dbus_message_new_signal);
    BLUEFORM_DBUS_FUNCTION(dbus_message_unref);
    BLUEFORM_DBUS_FUNCTION(dbus_message_get_path);
    BLUEFORM_DBUS_FUNCTION(dbus_message_get_interface);
    BLUEFORM_DBUS_FUNCTION(dbus_message_get_member);
    BLUEFORM_DBUS_FUNCTION(dbus_message_get_type);
    BLUEFORM_DBUS_FUNCTION(dbus_message_get_no_reply);
    BLUEFORM_DBUS_FUNCTION(dbus_message_get_reply_serial);
    BLUEFORM_DBUS_FUNCTION(dbus_message_get_signature);
    BLUEFORM_DBUS_FUNCTION(dbus_message_get_error_name);
    BLUEFORM_DBUS_FUNCTION(dbus_message_iter_init);
    BLUEFORM_DBUS_FUNCTION(dbus_message_iter_next);
    BLUEFORM_DBUS_FUNCTION(dbus_message_iter_get_arg_type);
    BLUEFORM_DBUS_FUNCTION(dbus_message_iter_get_basic);
    BLUEFORM_DBUS_FUNCTION(dbus_message_iter_recurse);
    BLUEFORM_DBUS_FUNCTION(dbus_message_iter_init_append);
    BLUEFORM_DBUS_FUNCTION(dbus_message_iter_append_basic);
    BLUEFORM_DBUS_FUNCTION(dbus_message_iter_open_container);
    BLUEFORM_DBUS_FUNCTION(dbus_message_iter_close_container);
};

#undef BLUEFORM_DBUS_FUNCTION

// A message we own.
class TDBusMessage {
public:
    TDBusMessage() = default;
    TDBusMessage(const TDBusLibrary& D, DBusMessage* M) : FD(&D), FMessage(M) {}
    TDBusMessage(TDBusMessage&& Other) noexcept : FD(Other.FD), FMessage(std::exchange(Other.FMessage, nullptr)) {}
    TDBusMessage& operator=(TDBusMessage&& Other) noexcept {
        std::swap(FD, Other.FD);
        std::swap(FMessage, Other.FMessage);
        return *this;
    }
    ~TDBusMessage() {
        if (FMessage) FD->dbus_message_unref(FMessage);
    }
    DBusMessage* Get() const noexcept { return FMessage; }
    explicit operator bool() const noexcept { return FMessage != nullptr; }

private:
    const TDBusLibrary* FD = nullptr;
    DBusMessage* FMessage = nullptr;
};

// Appends values to a message, containers nested up to a fixed depth.
class TDBusWriter {
public:
    TDBusWriter(const TDBusLibrary& D, DBusMessage* M) : FD(D) { FD.dbus_message_iter_init_append(M, &FIters[0]); }

    // libdbus ends the process on a string that is not valid UTF-8, and the
    // program's name and its texts may hold any bytes.
    TDBusWriter& String(std::string_view S) {
        std::string copy = ValidUtf8(S);
        const char* p = copy.c_str();
        return Basic(DBUS_TYPE_STRING, &p);
    }
    TDBusWriter& ObjectPath(const std::string& Path) {
        const char* p = Path.c_str();
        return Basic(DBUS_TYPE_OBJECT_PATH, &p);
    }
    TDBusWriter& Int32(std::int32_t V) { return Basic(DBUS_TYPE_INT32, &V); }
    TDBusWriter& UInt32(std::uint32_t V) { return Basic(DBUS_TYPE_UINT32, &V); }
    TDBusWriter& Int16(std::int16_t V) { return Basic(DBUS_TYPE_INT16, &V); }
    TDBusWriter& Double(double V) { return Basic(DBUS_TYPE_DOUBLE, &V); }
    TDBusWriter& Boolean(bool V) {
        dbus_bool_t b = V;
        return Basic(DBUS_TYPE_BOOLEAN, &b);
    }
    // Signature names the contents of an array or a variant; structs and
    // dictionary entries take none.
    TDBusWriter& Open(int Type, const char* Signature = nullptr) {
        if (FDepth + 1 >= int(FIters.size())) throw EOSError("a D-Bus message nests too deep");
        Check(FD.dbus_message_iter_open_container(&FIters[FDepth], Type, Signature, &FIters[FDepth + 1]));
        ++FDepth;
        return *this;
    }
    TDBusWriter& Close() {
        --FDepth;
        Check(FD.dbus_message_iter_close_container(&FIters[FDepth], &FIters[FDepth + 1]));
        return *this;
    }
    // An object reference, (so): the bus name that serves it and its path.
    TDBusWriter& Reference(std::string_view Bus, const std::string& Path) {
        return Open(DBUS_TYPE_STRUCT).String(Bus).ObjectPath(Path).Close();
    }

private:
    TDBusWriter& Basic(int Type, const void* Value) {
        Check(FD.dbus_message_iter_append_basic(&FIters[FDepth], Type, Value));
        return *this;
    }
    static void Check(dbus_bool_t Done) {
        if (!Done) throw std::bad_alloc();
    }

    const TDBusLibrary& FD;
    std::array<DBusMessageIter, 6> FIters{};
    int FDepth = 0;
};
