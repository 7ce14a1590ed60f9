/*
 * Maps addresses to keys and back with two hash maps that hold the same pairs. Insertion,
 * announcement and removal touch both maps, so a hit in one can be followed into the other without
 * a check. An entry ends when its address is removed, when its last holder releases it
 * unannounced, or when the table is cleared.
 */
#include "kvr_remotedebugkeys.h"

#include "platform/kvr_platform.h"

namespace kvr::remotedebug {

unsigned int KeyTable::nextFreeKey()
{
    // Keys start from a value drawn from the counter, so keys of two processes seldom meet,
    // and skip 0 (null) and keys still in use.
    if (m_nextKey == 0)
        m_nextKey = static_cast<unsigned int>(platform::readCounter()) | 1u;
    for (;;) {
        const unsigned int key = m_nextKey++;
        if (key != 0 && !m_byKey->find(key))
            return key;
    }
}

unsigned int KeyTable::keyOf(const void* address, bool announce)
{
    if (!address)
        return 0;
    if (!m_byAddress) {
        m_byAddress = KVR_NEW HashMap<const void*, Key>();
        m_byKey = KVR_NEW HashMap<unsigned int, Address>();
        if (!m_byAddress || !m_byKey) {
            clear();
            return 0;
        }
    }
    if (Key* known = m_byAddress->find(address)) {
        if (announce && !known->announced) {
            known->announced = true;
            m_byKey->find(known->key)->announced = true;
        }
        return known->key;
    }
    const unsigned int key = nextFreeKey();
    // If the second insertion fails, the first is undone, so no address keeps a key that cannot be
    // resolved.
    if (!m_byAddress->insert(address, Key {key, announce, 0}))
        return 0;
    if (!m_byKey->insert(key, Address {address, announce})) {
        m_byAddress->remove(address);
        return 0;
    }
    return key;
}

unsigned int KeyTable::remove(const void* address)
{
    if (!m_byAddress || !address)
        return 0;
    const Key* known = m_byAddress->find(address);
    if (!known)
        return 0;
    // The key is copied out first because removing the entry invalidates the pointer to it.
    // Holders are not consulted: removal ends the entry even while some remain, and their later
    // release finds nothing.
    const unsigned int key = known->key;
    m_byKey->remove(key);
    m_byAddress->remove(address);
    if (m_byAddress->getSize() == 0)
        clear();
    return key;
}

unsigned int KeyTable::hold(const void* address)
{
    const unsigned int key = keyOf(address, false);
    if (key != 0)
        ++m_byAddress->find(address)->holders;
    return key;
}

void KeyTable::release(const void* address)
{
    Key* known = m_byAddress && address ? m_byAddress->find(address) : nullptr;
    if (!known)
        return;
    if (known->holders > 0)
        --known->holders;
    // With two holders, the first release leaves one and the second drops the key, unless it was
    // announced; then it stays until it is removed.
    if (known->holders == 0 && !known->announced)
        remove(address);
}

void* KeyTable::find(unsigned int key, bool announcedOnly) const
{
    if (!m_byKey || key == 0)
        return nullptr;
    const Address* known = m_byKey->find(key);
    return known && (known->announced || !announcedOnly) ? const_cast<void*>(known->address) : nullptr;
}

void KeyTable::clear()
{
    delete m_byAddress;
    delete m_byKey;
    // The null pointers make the next keyOf allocate afresh. m_nextKey is kept, so numbering goes
    // on and does not restart with keys handed out before.
    m_byAddress = nullptr;
    m_byKey = nullptr;
}

} // namespace kvr::remotedebug
