// Who may open the network stream: allow and deny entries of an address and
// a mask. Deny entries win; once an allow entry exists only the addresses
// it covers get in; with no entries everyone does. IPv4 addresses match
// whether they arrive as such or mapped into IPv6. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::streaming {

enum class AccessType { Allow, Deny };

class TQMAddressAccess {
public:
    // `mask` has the address's form ("255.255.255.0"); empty means the
    // address alone. False (nothing added) when either does not parse.
    bool AddAccessEntry(AccessType type, std::string_view address, std::string_view mask = {});
    bool RemoveAccessEntry(AccessType type, std::string_view address, std::string_view mask = {});
    void Clear();
    int GetAccessEntryCount(AccessType type) const;

    // `address` in text form, as accept() reported it.
    bool Admits(std::string_view address) const;

private:
    using Bytes = std::array<std::uint8_t, 16>;
    struct Entry {
        AccessType type;
        Bytes address;
        Bytes mask;
        bool operator==(const Entry&) const = default;
    };
    static bool Parse(std::string_view text, Bytes& out, bool& v4);
    static bool MakeEntry(AccessType type, std::string_view address, std::string_view mask,
                          Entry& out);
    static bool Covers(const Entry& e, const Bytes& a);

    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

} // namespace tandrel::streaming
