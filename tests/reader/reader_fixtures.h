#pragma once

// What the reader tests load scenes with: a probe reader that writes down every call it gets, a
// marker item that remembers where and under which directory it was built, a module that
// registers the marker's reader as any module with elements of its own does, and a world made of
// an engine with the reader module and that module, in either order.

#include "kvr_boundedentity.h"
#include "kvr_engine.h"
#include "kvr_eventhandler.h"
#include "kvr_frame.h"
#include "kvr_itemcontainer.h"
#include "kvr_module.h"
#include "kvr_proximitydetector.h"
#include "kvr_userdataevent.h"
#include "reader/kvr_itemtagreader.h"
#include "reader/kvr_readermodule.h"

#include <string>
#include <vector>

namespace kvr::test {

/// The calls of every probe reader, in the order they came, as short lines: "begin a",
/// "float x 1.5", "child a/b" ...
inline std::vector<std::string>& probeLog()
{
    static std::vector<std::string> log;
    return log;
}

/// Writes down every call; answers every child path from the registry.
class ProbeReader : public TagReader {
public:
    explicit ProbeReader(const char* tag = "")
        : m_tag(tag)
    {
    }
    TagReader* clone() const override { return new ProbeReader(m_tag.c_str()); }
    void onBegin() override { note("begin"); }
    void onEnd() override { note("end"); }
    void onChildBegin(String name, TagReader*) override { note(std::string("child+ ") + name.getArray()); }
    void onChildEnd(String name, TagReader*) override { note(std::string("child- ") + name.getArray()); }
    void onAttribute(String name, bool value) override
    {
        note("bool " + std::string(name.getArray()) + (value ? " true" : " false"));
    }
    void onAttribute(String name, int count, int* values) override
    {
        std::string line = "ints " + std::string(name.getArray());
        for (int i = 0; i < count; ++i)
            line += " " + std::to_string(values[i]);
        note(line);
    }
    void onAttribute(String name, int count, float* values) override
    {
        std::string line = "floats " + std::string(name.getArray());
        for (int i = 0; i < count; ++i)
            line += " " + number(values[i]);
        note(line);
    }
    void onAttribute(String name, int value) override
    {
        note("int " + std::string(name.getArray()) + " " + std::to_string(value));
    }
    void onAttribute(String name, float value) override
    {
        note("float " + std::string(name.getArray()) + " " + number(value));
    }
    void onAttribute(String name, String value) override
    {
        note("text " + std::string(name.getArray()) + " " + value.getArray());
    }
    void onContents(float value) override { note("data " + number(value)); }
    void onContents(String text) override { note(std::string("word ") + text.getArray()); }
    void onCData(String text) override { note(std::string("cdata ") + text.getArray()); }

    /// Shortest text that reads back as the same float, independent of the locale.
    static std::string number(float value)
    {
        if (value != value)
            return "nan";
        if (value > 3.4e38f)
            return "inf";
        if (value < -3.4e38f)
            return "-inf";
        if (value >= 1e18f || value <= -1e18f)
            return "large";
        if (value == static_cast<float>(static_cast<long long>(value)))
            return std::to_string(static_cast<long long>(value));
        // Fractions in the tests are multiples of 1/8, printed exactly.
        const long long eighths = static_cast<long long>(value * 8);
        const long long whole = eighths / 8;
        const long long rest = (eighths < 0 ? -eighths : eighths) % 8;
        static const char* const kEighths[] = {"", ".125", ".25", ".375", ".5", ".625", ".75", ".875"};
        return (value < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + kEighths[rest];
    }

private:
    void note(const std::string& what) { probeLog().push_back(m_tag.empty() ? what : m_tag + ": " + what); }
    std::string m_tag;
};

/// An entity that remembers the output frame, the output directory and the "value" it was built
/// with.
class Marker : public BoundedEntity {
public:
    Frame frame;
    std::string directory;
    float value = 0;
};

/// Builds a marker at its element's end; its attribute "value" is a number.
class MarkerTagReader : public ItemTagReader {
public:
    TagReader* clone() const override { return new MarkerTagReader; }
    void onAttribute(String name, float value) override
    {
        if (name == "value")
            m_value = value;
        ItemTagReader::onAttribute(name, value);
    }
    using ItemTagReader::onAttribute;
    void onEnd() override
    {
        m_marker = new Marker;
        m_marker->frame = getReaderModule()->getOutputFrame();
        m_marker->directory = getReaderModule()->getOutputItemContainer()->getDirectory();
        m_marker->value = m_value;
        insertItem(m_marker);
        ItemTagReader::onEnd();
    }
    Item* getItem() override { return m_marker; }

private:
    Marker* m_marker = nullptr;
    float m_value = 0;
};

/// Builds its marker as soon as the element begins and holds it until the element ends, as a
/// reader does whose children go into the item; a document that fails inside leaves it to the
/// reader to delete.
class EarlyMarkerTagReader : public ItemTagReader {
public:
    TagReader* clone() const override { return new EarlyMarkerTagReader; }
    void onBegin() override
    {
        m_marker = new Marker;
        holdItem(m_marker);
    }
    void onEnd() override
    {
        insertItem(m_marker);
        ItemTagReader::onEnd();
    }
    Item* getItem() override { return m_marker; }

private:
    Marker* m_marker = nullptr;
};

/// Registers "/marker" and "/early" with the engine's reader module, whichever comes first.
class SceneModule : public Module {
public:
    ~SceneModule() override = default;

protected:
    void onInsert() override
    {
        if (Module* reader = getEngine()->findModule(ClassId::kReaderModule))
            registerWith(static_cast<ReaderModule*>(reader));
    }
    void onRemove() override
    {
        if (Module* reader = getEngine()->findModule(ClassId::kReaderModule))
            unregisterFrom(static_cast<ReaderModule*>(reader));
    }
    void onItemInserted(Item* item) override
    {
        if (item != this && item->hasCapability(ClassId::kReaderModule))
            registerWith(static_cast<ReaderModule*>(item));
    }
    void onItemRemoved(Item* item) override
    {
        if (item->hasCapability(ClassId::kReaderModule))
            unregisterFrom(static_cast<ReaderModule*>(item));
    }

private:
    static void registerWith(ReaderModule* reader)
    {
        reader->registerTagReader("/marker", MarkerTagReader());
        reader->registerTagReader("/early", EarlyMarkerTagReader());
    }
    static void unregisterFrom(ReaderModule* reader)
    {
        reader->unregisterTagReader("/marker");
        reader->unregisterTagReader("/early");
    }
};

/// Reports no pairs: the reader tests need an engine, not collisions.
class NoProximity : public ProximityDetector {
public:
    void update(const Array<Element*>*) override { }
    void synchronize(const Array<Element*>*) override { }
};

/// An engine holding a reader module and a scene module, inserted in the order asked for.
class ReaderWorld {
public:
    explicit ReaderWorld(bool readerFirst = true)
        : engine(new NoProximity)
    {
        if (readerFirst) {
            engine.insert(reader);
            engine.insert(scene);
        } else {
            engine.insert(scene);
            engine.insert(reader);
        }
        probeLog().clear();
    }
    ~ReaderWorld() { engine.destroyAll(); }
    ReaderWorld(const ReaderWorld&) = delete;
    ReaderWorld& operator=(const ReaderWorld&) = delete;

    Marker* marker(const char* name) const { return static_cast<Marker*>(engine.find(name)); }
    bool load(const char* text) { return reader->loadXMLFromString(text); }
    std::string error() const { return reader->getErrorMessage(); }

    Engine engine;
    ReaderModule* reader = new ReaderModule;
    SceneModule* scene = new SceneModule;
};

/// Keeps a copy of every user-data event's text and item.
class UserDataLog : public EventHandler {
public:
    struct Entry {
        Item* item;
        std::string text;
    };
    void handleEvent(Event* event) override
    {
        auto* userData = static_cast<UserDataEvent*>(event);
        entries.push_back({userData->getItem(), userData->getUserData()});
    }
    std::vector<Entry> entries;
};

} // namespace kvr::test
