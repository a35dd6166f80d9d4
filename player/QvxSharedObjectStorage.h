#pragma once

// How SharedObject data reaches a host's storage and comes back. The system keeps no
// file format of its own: the host installs a storage service (state 37) in the movie's
// state set, and the data tree of one shared object travels through a visitor in both
// directions, as a sequence of calls:
//
//   Begin, then per member of the data object one of
//     AddValue(name, text, kind)              a plain value
//     BeginObject(name) ... EndObject         a nested object and its members
//     BeginArray(name) ... EndArray           a nested Array and its elements
//   End.
//
// Inside an array the names are the element indices as written by the storing side and
// are ignored when reading: elements are appended in order. Texts are UTF-8. A number is
// written with exactly six digits after the decimal point ("1.500000"); NaN and the
// infinities as "NaN", "Infinity" and "-Infinity". A boolean is "true" or "false".
//
// Without a storage service SharedObject.getLocal answers null.

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"
#include "loader/states/QvxState.h"

class QvxFileOpener;

// Receives one data tree (the system's loader of a stored tree, or a host's writer).
class QvxSharedObjectVisitor : public VRefCounted
{
public:
    // The value kinds of AddValue.
    enum : uint32_t
    {
        kUndefined = 0,
        kNull = 1,
        kBoolean = 2,  // "true" or "false"
        kNumber = 3,   // six decimals, or "NaN", "Infinity", "-Infinity"
        kString = 4,
    };

    virtual void Begin() = 0;
    virtual void BeginObject(const VString& name) = 0;
    virtual void BeginArray(const VString& name) = 0;
    virtual void AddValue(const VString& name, const VString& value, uint32_t kind) = 0;
    virtual void EndObject() = 0;
    virtual void EndArray() = 0;
    virtual void End() = 0;

protected:
    ~QvxSharedObjectVisitor() override = default;
};

// The host's storage of shared objects (state 37). An object is named by its name and
// local path, both as the script gave them: a storage that turns them into file names
// must keep every such name inside its own place.
class QvxSharedObjectStorageState : public QvxState
{
public:
    QvxSharedObjectStorageState() : QvxState(kQvxStateSharedObjectStorage) {}

    // True when the object may be used; its stored tree, if any, was delivered to the
    // visitor before. `opener` is the movie's file opener (state 10) or null.
    virtual bool Load(const VString& name, const VString& localPath, QvxSharedObjectVisitor* visitor,
                      QvxFileOpener* opener) = 0;
    // A writer with one reference for the caller, which hands it one whole tree and
    // releases it; the tree is kept when the writer is released after End. Null when the
    // object cannot be written.
    virtual QvxSharedObjectVisitor* OpenWriter(const VString& name, const VString& localPath,
                                               QvxFileOpener* opener) = 0;

protected:
    ~QvxSharedObjectStorageState() override = default;
};
