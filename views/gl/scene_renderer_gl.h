// The small OpenGL 3.3 core renderer shared by the 3D views. It draws two
// kinds of batches that the views own:
//   LineBatch  separate segments (vertex pairs) with screen-space dashes and a
//              playback cursor that recolours the part of the path already
//              travelled (every fragment whose `dist` is at most `cursor`);
//   MeshBatch  indexed triangles of a DisplayMesh with a headlight shade.
// Call it only with the owning GLViewport's context current (initializeGL,
// paintGL, the viewport's hooks, its destructor). Every call does nothing
// until initializeRenderer has run, and again after releaseGl.
//
// Typical use inside GLViewport hooks:
//   uploadScene():  renderer.uploadLines(pathBatch, vertices);
//                   renderer.uploadMesh(partBatch, displayMesh);
//   drawScene(mvp, axis): renderer.drawMesh(partBatch, mvp, axis);
//                   renderer.drawLines(pathBatch, mvp, zoom, devicePixelRatioF());
#pragma once

#include "engine/mesh/display_mesh.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMatrix4x4>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QVector3D>

#include <cstdint>
#include <memory>

// One vertex of a line batch: 20 bytes, tightly packed.
struct LineVertex {
    float x, y, z;        // world millimetres, before the batch's model matrix
    std::uint8_t r, g, b, a;
    float dist;           // length along the drawn path in mm (dashes, cursor)
};
static_assert(sizeof(LineVertex) == 20, "line vertices are uploaded as 20-byte records");

struct LineBatch {
    float dashPeriod = 0.0f;  // pattern period in screen px; 0 draws solid
    float dashDuty = 1.0f;    // visible fraction of each period
    float width = 1.0f;       // device-independent px
    bool depthTest = true;
    float cursor = -1.0f;     // playback cursor as a `dist` in mm; negative is off
    QColor doneColour;        // colour of the travelled part while the cursor is on
    QMatrix4x4 model;
    GLuint vao = 0, vbo = 0;  // given by the first upload
    int count = 0;            // vertices uploaded
};

struct MeshBatch {
    QColor colour{150, 156, 168, 255};
    bool lit = true;             // headlight shade; false fills flat
    float polygonOffset = 0.0f;  // factor and units pushing faces back; 0 is off
    QMatrix4x4 model;
    GLuint vao = 0, vbo = 0, ebo = 0;
    int indexCount = 0;
};

class SceneRendererGL : protected QOpenGLFunctions_3_3_Core {
public:
    SceneRendererGL() = default;
    SceneRendererGL(const SceneRendererGL&) = delete;
    SceneRendererGL& operator=(const SceneRendererGL&) = delete;

    // Resolves the functions, builds both programs, reads the line-width range.
    void initializeRenderer();
    bool isInitialised() const { return initialised; }

    void beginFrame(const QColor& background);
    void uploadLines(LineBatch& batch, const QList<LineVertex>& vertices);
    void uploadMesh(MeshBatch& batch, const quenmo::DisplayMesh& mesh);
    // pxPerUnit: screen px per world mm (dash lengths); pixelRatio scales the width.
    void drawLines(const LineBatch& batch, const QMatrix4x4& mvp, float pxPerUnit, float pixelRatio);
    // viewAxis: world-space unit direction from the scene towards the eye.
    void drawMesh(const MeshBatch& batch, const QMatrix4x4& mvp, const QVector3D& viewAxis);
    void endFrame();
    // Deletes every GL name and both programs this renderer made; the caller
    // makes the context current. A batch uploaded before gets new names at its
    // next upload (after a new context, for example) and draws nothing until then.
    void releaseGl();

    // The width a line of `requested` px is drawn with: within the driver's range.
    float clampedLineWidth(float requested) const;
    float minLineWidth() const { return lineWidthRange[0]; }
    float maxLineWidth() const { return lineWidthRange[1]; }

private:
    // The batch's names are this renderer's, of its current context.
    bool owns(const void* batch, GLuint vao) const { return vao != 0 && batchArrays.value(batch) == vao; }

    // Programs belong to one context; they are made anew with it.
    std::unique_ptr<QOpenGLShaderProgram> lineProgram;
    std::unique_ptr<QOpenGLShaderProgram> meshProgram;
    struct {
        int mvp = -1, model = -1, dashPeriod = -1, dashDuty = -1, pxPerUnit = -1, cursor = -1, done = -1;
    } lineUniform;
    struct {
        int mvp = -1, model = -1, nrmMat = -1, color = -1, fwd = -1, lit = -1;
    } meshUniform;
    float lineWidthRange[2] = {1.0f, 1.0f};
    QList<GLuint> vertexArrays;
    QList<GLuint> buffers;
    QHash<const void*, GLuint> batchArrays;  // batch -> the vertex array made for it
    bool initialised = false;
};
