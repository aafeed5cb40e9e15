/*
 * Keeps allow and deny entries as 16-byte address and mask pairs, with IPv4 stored as IPv4-mapped
 * IPv6 so that one byte-wise comparison serves both families. MakeEntry parses and pre-masks an
 * entry, Covers tests an address against it, and Admits walks all entries under lock_ with deny
 * entries taking precedence.
 */
#include "AddressAccess.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace tandrel::streaming {

bool TQMAddressAccess::Parse(std::string_view text, Bytes& out, bool& v4) {
    const std::string s(text);
    in_addr a4{};
    if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
        // IPv4 becomes ::ffff:a.b.c.d: bytes 10 and 11 are 0xff and the four address bytes come
        // last, the form a dual-stack socket reports.
        out.fill(0);
        out[10] = out[11] = 0xff;
        std::memcpy(out.data() + 12, &a4, 4);
        v4 = true;
        return true;
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
        std::memcpy(out.data(), &a6, 16);
        v4 = false;
        return true;
    }
    return false;
}

bool TQMAddressAccess::MakeEntry(AccessType type, std::string_view address, std::string_view mask,
                                 Entry& out) {
    bool v4 = false;
    if (!Parse(address, out.address, v4))
        return false;
    out.type = type;
    out.mask.fill(0xff);
    if (!mask.empty()) {
        bool maskV4 = false;
        if (!Parse(mask, out.mask, maskV4) || maskV4 != v4)
            return false;
        // A parsed IPv4 mask has zeros in its first ten bytes; filling twelve with 0xff keeps the
        // ::ffff prefix exact, so an IPv4 entry covers only IPv4 clients.
        if (v4)
            std::fill(out.mask.begin(), out.mask.begin() + 12, 0xff);
    }
    for (std::size_t i = 0; i < 16; ++i)
        out.address[i] &= out.mask[i];
    return true;
}

bool TQMAddressAccess::Covers(const Entry& e, const Bytes& a) {
    for (std::size_t i = 0; i < 16; ++i) {
        if ((a[i] & e.mask[i]) != e.address[i])
            return false;
    }
    return true;
}

bool TQMAddressAccess::AddAccessEntry(AccessType type, std::string_view address,
                                      std::string_view mask) {
    Entry e{};
    if (!MakeEntry(type, address, mask, e))
        return false;
    std::lock_guard guard(lock_);
    entries_.push_back(e);
    return true;
}

bool TQMAddressAccess::RemoveAccessEntry(AccessType type, std::string_view address,
                                         std::string_view mask) {
    Entry e{};
    if (!MakeEntry(type, address, mask, e))
        return false;
    std::lock_guard guard(lock_);
    // Only the first equal entry is removed when duplicates were added.
    const auto it = std::find(entries_.begin(), entries_.end(), e);
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

void TQMAddressAccess::Clear() {
    std::lock_guard guard(lock_);
    entries_.clear();
}

int TQMAddressAccess::GetAccessEntryCount(AccessType type) const {
    std::lock_guard guard(lock_);
    return int(std::count_if(entries_.begin(), entries_.end(),
                             [type](const Entry& e) { return e.type == type; }));
}

bool TQMAddressAccess::Admits(std::string_view address) const {
    Bytes a{};
    bool v4 = false;
    // An address that does not parse is refused.
    if (!Parse(address, a, v4))
        return false;
    std::lock_guard guard(lock_);
    bool anyAllow = false;
    bool allowed = false;
    for (const Entry& e : entries_) {
        // A covering deny returns at once; allows are only tallied, so an address passes when no
        // allow entry exists or at least one covers it.
        if (e.type == AccessType::Deny) {
            if (Covers(e, a))
                return false;
        } else {
            anyAllow = true;
            allowed = allowed || Covers(e, a);
        }
    }
    return !anyAllow || allowed;
}

} // namespace tandrel::streaming
