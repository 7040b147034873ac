/*
 * Owns the shader programs and the GL names behind line and mesh batches, and draws those batches.
 * An upload creates a batch's vertex array and buffers when needed and replaces their contents; a
 * draw call then binds the array and sets the uniforms from the batch. The names are also kept in
 * the renderer's own lists, so releaseGl() can delete them without touching a batch. Apart from
 * the line width clamp, the work needs a current context, and until initializeRenderer() has
 * succeeded uploads and draws do nothing.
 */
#include "views/gl/scene_renderer_gl.h"

#include <QVector4D>

#include <algorithm>
#include <vector>

namespace {

// The attribute locations here are the indices used in uploadLines(). aDash is interpolated along
// each segment, so the fragment shader sees a running value.
const char* kLineVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in float aDash;
uniform mat4 uMvp;
uniform mat4 uModel;
out vec4 vColor;
out float vDash;
void main()
{
    gl_Position = uMvp * (uModel * vec4(aPos, 1.0));
    vColor = aColor;
    vDash = aDash;
}
)";

// vDash times uPxPerUnit is a length in pixels, so dashes keep their screen size as the zoom
// changes. With period 10, duty 0.6 and 3 px per unit, vDash 4 gives 12 mod 10 = 2 and is drawn,
// while vDash 3 gives 9 and is discarded. A period of 0 draws a solid line. The same vDash is
// compared with uCursor to choose the done colour; a negative cursor turns that off.
const char* kLineFragment = R"(#version 330 core
in vec4 vColor;
in float vDash;
uniform float uDashPeriod;
uniform float uDashDuty;
uniform float uPxPerUnit;
uniform float uCursor;
uniform vec4 uDone;
out vec4 fragColor;
void main()
{
    if (uDashPeriod > 0.0) {
        float t = mod(vDash * uPxPerUnit, uDashPeriod);
        if (t > uDashPeriod * uDashDuty)
            discard;
    }
    fragColor = (uCursor >= 0.0 && vDash <= uCursor) ? uDone : vColor;
}
)";

// uNrmMat leaves normals in world space, the space of the view axis they are compared with.
const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNrm;
uniform mat4 uMvp;
uniform mat4 uModel;
uniform mat3 uNrmMat;
out vec3 vNrm;
void main()
{
    gl_Position = uMvp * (uModel * vec4(aPos, 1.0));
    vNrm = uNrmMat * aNrm;
}
)";

// The absolute value lights both sides of a face alike, so triangle winding does not matter. A lit
// face runs from 0.32 edge-on to 0.87 facing the viewer; with uLit 0 the colour is used unchanged.
const char* kMeshFragment = R"(#version 330 core
in vec3 vNrm;
uniform vec4 uColor;
uniform vec3 uFwd;
uniform float uLit;
out vec4 fragColor;
void main()
{
    float shade = mix(1.0, 0.32 + 0.55 * abs(dot(normalize(vNrm), uFwd)), uLit);
    fragColor = vec4(uColor.rgb * shade, uColor.a);
}
)";

QVector4D rgba(const QColor& c) { return QVector4D(float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())); }

// A shader program built from its two sources and linked.
std::unique_ptr<QOpenGLShaderProgram> linkedProgram(const char* vertex, const char* fragment)
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex);
    program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment);
    program->link();
    return program;
}

}  // namespace

void SceneRendererGL::initializeRenderer()
{
    if (initialised)
        return;
    // On failure the initialised flag stays false, which keeps the guarded methods from calling
    // unresolved GL functions.
    if (!initializeOpenGLFunctions())
        return;
    lineProgram = linkedProgram(kLineVertex, kLineFragment);
    // Locations belong to one linked program, so they are looked up again whenever the programs
    // are rebuilt.
    lineUniform.mvp = lineProgram->uniformLocation("uMvp");
    lineUniform.model = lineProgram->uniformLocation("uModel");
    lineUniform.dashPeriod = lineProgram->uniformLocation("uDashPeriod");
    lineUniform.dashDuty = lineProgram->uniformLocation("uDashDuty");
    lineUniform.pxPerUnit = lineProgram->uniformLocation("uPxPerUnit");
    lineUniform.cursor = lineProgram->uniformLocation("uCursor");
    lineUniform.done = lineProgram->uniformLocation("uDone");

    meshProgram = linkedProgram(kMeshVertex, kMeshFragment);
    meshUniform.mvp = meshProgram->uniformLocation("uMvp");
    meshUniform.model = meshProgram->uniformLocation("uModel");
    meshUniform.nrmMat = meshProgram->uniformLocation("uNrmMat");
    meshUniform.color = meshProgram->uniformLocation("uColor");
    meshUniform.fwd = meshProgram->uniformLocation("uFwd");
    meshUniform.lit = meshProgram->uniformLocation("uLit");

    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, lineWidthRange);
    initialised = true;
}

void SceneRendererGL::beginFrame(const QColor& background)
{
    if (!initialised)
        return;
    // Alpha is fixed at 1 whatever the colour's own alpha, so the background stays opaque.
    glClearColor(float(background.redF()), float(background.greenF()), float(background.blueF()), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Set for every frame because a QPainter used on the same context may have changed it.
    // Blending mixes with what is already there, so the order of the draw calls matters for
    // translucent colours.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_MULTISAMPLE);
    glDisable(GL_CULL_FACE);
}

void SceneRendererGL::uploadLines(LineBatch& batch, const QList<LineVertex>& vertices)
{
    if (!initialised)
        return;
    // New names are made only if owns() does not accept this batch with its array name; otherwise
    // the existing ones are refilled. The record in batchArrays is keyed by the batch's address,
    // so a copy of a batch is a different key.
    if (!owns(&batch, batch.vao)) {
        glGenVertexArrays(1, &batch.vao);
        glGenBuffers(1, &batch.vbo);
        vertexArrays.append(batch.vao);
        buffers.append(batch.vbo);
        batchArrays.insert(&batch, batch.vao);
        glBindVertexArray(batch.vao);
        glBindBuffer(GL_ARRAY_BUFFER, batch.vbo);
        // The vertex array remembers these pointers together with the buffer bound at this moment,
        // so both must be bound first. The offsets 0, 12 and 16 are fixed numbers: they must
        // follow any change to the layout of LineVertex.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex), reinterpret_cast<void*>(0));
        // Four bytes normalised to 0 ... 1, so 255 arrives in the shader as 1.0.
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(LineVertex), reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, sizeof(LineVertex), reinterpret_cast<void*>(16));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
    } else {
        glBindVertexArray(batch.vao);
        // The array buffer binding is not part of the vertex array, so it has to be restored for
        // glBufferData().
        glBindBuffer(GL_ARRAY_BUFFER, batch.vbo);
    }
    // Replaces the whole content, whatever its former size. An empty list leaves count at 0, and
    // drawLines() then skips the batch.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size()) * GLsizeiptr(sizeof(LineVertex)), vertices.constData(),
                 GL_STATIC_DRAW);
    batch.count = int(vertices.size());
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void SceneRendererGL::uploadMesh(MeshBatch& batch, const quenmo::DisplayMesh& mesh)
{
    if (!initialised)
        return;
    std::vector<float> interleaved;
    interleaved.reserve(mesh.positions.size() * 6);
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        const quenmo::Vec3& p = mesh.positions[i];
        // A mesh may carry fewer normals than positions. A default value fills the gap so that
        // each vertex keeps its six floats, the 24 byte stride set below.
        const quenmo::Vec3 n = i < mesh.normals.size() ? mesh.normals[i] : quenmo::Vec3{};
        interleaved.insert(interleaved.end(), {float(p.x), float(p.y), float(p.z), float(n.x), float(n.y), float(n.z)});
    }
    if (!owns(&batch, batch.vao)) {
        glGenVertexArrays(1, &batch.vao);
        glGenBuffers(1, &batch.vbo);
        glGenBuffers(1, &batch.ebo);
        batchArrays.insert(&batch, batch.vao);
        vertexArrays.append(batch.vao);
        buffers.append(batch.vbo);
        buffers.append(batch.ebo);
        glBindVertexArray(batch.vao);
        glBindBuffer(GL_ARRAY_BUFFER, batch.vbo);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(0));
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
    } else {
        glBindVertexArray(batch.vao);
        glBindBuffer(GL_ARRAY_BUFFER, batch.vbo);
    }
    // Unlike the array buffer, the index buffer binding is stored in the vertex array. Binding it
    // here lets drawMesh() bind the array alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batch.ebo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)), interleaved.data(), GL_STATIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(std::uint32_t)),
                 mesh.indices.data(), GL_STATIC_DRAW);
    batch.indexCount = int(mesh.indices.size());
    // The vertex array must be unbound before the index buffer; the other way round, the array
    // would record that it has no index buffer.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

float SceneRendererGL::clampedLineWidth(float requested) const
{
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow. With a range of 1 to 10, a request of 0.5 gives 1 and 14 gives 10.
    return std::clamp(requested, lineWidthRange[0], std::max(lineWidthRange[0], lineWidthRange[1]));
}

void SceneRendererGL::drawLines(const LineBatch& batch, const QMatrix4x4& mvp, float pxPerUnit, float pixelRatio)
{
    if (!initialised || !owns(&batch, batch.vao) || batch.count < 2)
        return;
    // Set both ways, since the previous batch may have left the test in either state.
    if (batch.depthTest)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    lineProgram->bind();
    lineProgram->setUniformValue(lineUniform.mvp, mvp);
    lineProgram->setUniformValue(lineUniform.model, batch.model);
    lineProgram->setUniformValue(lineUniform.dashPeriod, batch.dashPeriod);
    lineProgram->setUniformValue(lineUniform.dashDuty, batch.dashDuty);
    lineProgram->setUniformValue(lineUniform.pxPerUnit, pxPerUnit);
    lineProgram->setUniformValue(lineUniform.cursor, batch.cursor);
    lineProgram->setUniformValue(lineUniform.done, rgba(batch.doneColour));
    // Width is scaled to device pixels: 2 at a ratio of 1.5 asks for 3. The dash period is not
    // scaled by pixelRatio; it follows pxPerUnit alone.
    glLineWidth(clampedLineWidth(pixelRatio * batch.width));
    glBindVertexArray(batch.vao);
    // GL_LINES takes vertices in pairs, so a polyline repeats its inner points: three points need
    // four vertices.
    glDrawArrays(GL_LINES, 0, batch.count);
    glBindVertexArray(0);
    lineProgram->release();
}

void SceneRendererGL::drawMesh(const MeshBatch& batch, const QMatrix4x4& mvp, const QVector3D& viewAxis)
{
    if (!initialised || !owns(&batch, batch.vao) || batch.indexCount < 3)
        return;
    glEnable(GL_DEPTH_TEST);
    // A positive offset pushes the faces back in depth, so lines lying on them are not hidden in
    // patches. It is switched off again after the draw to keep it from reaching later meshes.
    if (batch.polygonOffset != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(batch.polygonOffset, batch.polygonOffset);
    }
    meshProgram->bind();
    meshProgram->setUniformValue(meshUniform.mvp, mvp);
    meshProgram->setUniformValue(meshUniform.model, batch.model);
    // The inverse transpose keeps normals perpendicular to their faces even if the model matrix
    // scales its axes differently.
    meshProgram->setUniformValue(meshUniform.nrmMat, batch.model.normalMatrix());
    meshProgram->setUniformValue(meshUniform.color, rgba(batch.colour));
    meshProgram->setUniformValue(meshUniform.fwd, viewAxis);
    meshProgram->setUniformValue(meshUniform.lit, batch.lit ? 1.0f : 0.0f);
    glBindVertexArray(batch.vao);
    // The null pointer is an offset of 0 into the index buffer held by the vertex array.
    glDrawElements(GL_TRIANGLES, batch.indexCount, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    meshProgram->release();
    if (batch.polygonOffset != 0.0f)
        glDisable(GL_POLYGON_OFFSET_FILL);
}

void SceneRendererGL::endFrame()
{
    if (!initialised)
        return;
    // Leaves plain state for whatever paints next; with the depth test on, 2D marks could be
    // hidden by the scene.
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
}

void SceneRendererGL::releaseGl()
{
    if (!initialised)
        return;
    // Also covers batches that no longer exist, as only the recorded names are used.
    if (!buffers.isEmpty())
        glDeleteBuffers(GLsizei(buffers.size()), buffers.constData());
    if (!vertexArrays.isEmpty())
        glDeleteVertexArrays(GLsizei(vertexArrays.size()), vertexArrays.constData());
    buffers.clear();
    vertexArrays.clear();
    batchArrays.clear();
    lineProgram.reset();
    meshProgram.reset();
    // Lets initializeRenderer() run again for a new context. The scene then has to be uploaded
    // again before anything can be drawn.
    initialised = false;
}
