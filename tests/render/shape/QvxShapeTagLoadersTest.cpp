/*
 * Loads a one-shape movie twice, once plainly and once with pre-tessellation parameters set on the
 * loader, and checks that the shape has a kept mesh set only in the second case. The movie is
 * written to a temporary file and loaded by path; the shape is then fetched from the load data by
 * its character id. The parameters must be on the loader before LoadMovie, since the meshes are
 * made during loading.
 */
#include "render/shape/QvxShapeTagLoaders.h"

#include <gtest/gtest.h>

#include <string>

#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/states/QvxPreTessellationState.h"
#include "render/shape/QvxShapeCharacter.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfShapeWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
class ShapeTagLoadersTest : public KernelTest
{
};

// A movie with one DefineShape (id 1): a red square.
std::vector<uint8_t> SquareMovie()
{
    SwfMovie movie;
    movie.tags.Add(2, RedSquareShape(1));
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie.Build();
}
} // namespace

TEST_F(ShapeTagLoadersTest, ShapesAreTessellatedWhileLoadingOnlyWithPreTessellationParameters)
{
    TempDir dir;
    const std::string path = dir / "square.swf";
    ASSERT_TRUE(WriteBytesToFile(path, SquareMovie()));
    for (bool preTessellate : {false, true})
    {
        SCOPED_TRACE(preTessellate);
        QvxLoader* loader = NewFileLoader();
        if (preTessellate)
        {
            // The loader keeps its own reference to the parameters, so the one from new is
            // released right after PutState.
            QvxPreTessellationState* params = new QvxPreTessellationState(1.0f, true);
            loader->PutState(0, params);
            params->Release();
        }
        QvxMovieDefinition* definition = loader->LoadMovie(path.c_str(), kQvxLoaderRunNow);
        ASSERT_NE(definition, nullptr);
        {
            // The handle lets go of the shape before the movie goes.
            QvxResourceHandle handle;
            ASSERT_TRUE(definition->MovieData()->LoadData()->HandleById(&handle, 1));
            QvxResource* resource = handle.GetResource();
            ASSERT_NE(resource, nullptr);
            ASSERT_EQ(resource->TypeCode(), kQvxResourceShape);
            QvxShapeBase* shape = static_cast<QvxShapeCharacterDef*>(resource)->GetShape();
            EXPECT_EQ(shape->KeptMeshSet() != nullptr, preTessellate);
        }
        // The definition is released while its loader still exists; the loader is deleted last.
        definition->Release();
        delete loader;
    }
}
