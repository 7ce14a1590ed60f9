#pragma once

#include "kvr_interaction.h"

namespace kvr {

class BoundedEntity;
class Element;

/// A volatile interaction between two elements. The engine makes it, from the prototype that a
/// module registered for the two element ids, when the elements' bounds begin to overlap, and
/// hands it back to its pool when they separate; the class resets a recycled object in
/// `onInsert` and `onRemove`. Every pair detector derives from it.
class KVR_API ElementInteraction : public Interaction {
    KVR_ITEM(ElementInteraction, Interaction)
    KVR_SERIALIZED

public:
    /// The bounded entities of the two elements; null while pooled.
    Entity* getEntity1() const override;
    Entity* getEntity2() const override;
    virtual BoundedEntity* getBoundedEntity1() const;
    virtual BoundedEntity* getBoundedEntity2() const;

    Element* getElement1() const { return m_element1; }
    Element* getElement2() const { return m_element2; }
    void setElement1(Element* element);
    void setElement2(Element* element);
    /// Exchanges the two sides, and with them the two entities; publishes nothing.
    void swapElements();
    /// Element 2 when `element` is element 1, else element 1 (also for a stranger).
    Element* getOtherElement(const Element* element) const { return element == m_element1 ? m_element2 : m_element1; }

protected:
    ElementInteraction();
    ElementInteraction(Element* element1, Element* element2);
    ElementInteraction(const ElementInteraction& other);
    ElementInteraction& operator=(const ElementInteraction& other);

private:
    void announceElementInteraction();
    void replaceElement(Element*& side, Element* element, const char* label);

    Element* m_element1 = nullptr;
    Element* m_element2 = nullptr;
};

} // namespace kvr
