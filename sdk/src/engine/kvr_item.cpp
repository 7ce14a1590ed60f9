#include "kvr_item.h"

#include "kvr_remotedebug.h"

namespace kvr {

Item::Item()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "Item");
    KVR_REMOTE_PUBLISH(this, "Managed", m_managed);
    publishUserData(true);
}

Item::Item(const Item& other)
    : m_userData(other.m_userData)
    , m_managed(other.m_managed)
{
}

Item& Item::operator=(const Item& other)
{
    releaseUserDataKey();
    m_userData = other.m_userData;
    m_managed = other.m_managed;
    return *this;
}

Item::~Item()
{
    // What no class of the chain took out is at least forgotten by the engines that hold it.
    leaveEngines();
    releaseUserDataKey();
    RemoteDebug::removeObject(this, RemoteDebug::kObjectMask);
}

bool Item::hasCapability(unsigned int) const { return false; }

Item* Item::createNewInstance() const { return nullptr; }

unsigned int Item::getClassID() const { return 0; }

const char* Item::getClassName() const { return "Item"; }

void Item::setUserData(void* data)
{
    releaseUserDataKey();
    m_userData = data;
    publishUserData(false);
}

void Item::publishUserData(bool withLabel)
{
    if (KVR_LIKELY(!RemoteDebug::wants(RemoteDebug::kObjectMask)))
        return;
    // A long-running application hands out ever new user data: each key is kept only while an
    // item holds its address, so the channel's keys don't grow without end.
    releaseUserDataKey();
    unsigned int key = 0;
    if (m_userData) {
        key = RemoteDebug::holdKey(m_userData);
        m_holdsUserDataKey = key != 0;
    }
    RemoteDebug::writeParameter(key, this, withLabel, "UserData", RemoteDebug::kObjectMask);
}

void Item::releaseUserDataKey()
{
    if (KVR_UNLIKELY(m_holdsUserDataKey)) {
        m_holdsUserDataKey = false;
        RemoteDebug::releaseKey(m_userData);
    }
}

void Item::setManaged(bool managed)
{
    m_managed = managed;
    KVR_REMOTE_REPUBLISH(this, "Managed", m_managed);
}

void Item::announce(unsigned char kind, const char* name) const { KVR_REMOTE_ANNOUNCE(this, kind, name); }

} // namespace kvr
