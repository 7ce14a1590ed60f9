#include "kvr_item.h"

#include "kvr_remotedebug.h"

namespace kvr {

Item::Item()
{
    KVR_REMOTE_ANNOUNCE(this, RemoteDebug::kPlainObject, "Item");
    KVR_REMOTE_PUBLISH(this, "Managed", m_managed);
    KVR_REMOTE_PUBLISH(this, "UserData", RemoteDebug::getKey(m_userData));
}

Item::Item(const Item& other)
    : m_userData(other.m_userData)
    , m_managed(other.m_managed)
{
}

Item& Item::operator=(const Item& other)
{
    m_userData = other.m_userData;
    m_managed = other.m_managed;
    return *this;
}

Item::~Item() { RemoteDebug::removeObject(this, RemoteDebug::kObjectMask); }

bool Item::hasCapability(unsigned int) const { return false; }

Item* Item::createNewInstance() const { return nullptr; }

unsigned int Item::getClassID() const { return 0; }

const char* Item::getClassName() const { return "Item"; }

void Item::setUserData(void* data)
{
    m_userData = data;
    KVR_REMOTE_REPUBLISH(this, "UserData", RemoteDebug::getKey(m_userData));
}

void Item::setManaged(bool managed)
{
    m_managed = managed;
    KVR_REMOTE_REPUBLISH(this, "Managed", m_managed);
}

void Item::announce(unsigned char kind, const char* name) const { KVR_REMOTE_ANNOUNCE(this, kind, name); }

} // namespace kvr
