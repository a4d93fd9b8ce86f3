/*
 * Keeps the OpenGL entry points beyond 1.1 in one X-macro list, so the pointer declarations here
 * and the definitions, name table and slot table in gl_entry.cpp are all expanded from the same
 * lines and cannot fall out of step. Each X(name, type) line gives a pointer in hal::gs::gl named
 * without the gl prefix, while its lookup string gets the prefix back. To add a function, add one
 * X line with its PFN type from SDL_opengl.h; its place in the list sets when it is looked up.
 * Callers write gl::BindFramebuffer(...) and the like, and only after GlLoader_Load succeeds,
 * because every pointer starts null.
 */
#pragma once
// OpenGL entry points beyond 1.1, looked up at run time through SDL. The 1.1
// functions (glEnable, glClear, glTexImage2D, ...) are linked directly.
#include <SDL2/SDL_opengl.h>

// Name, type; in the order they are looked up.
#define QMR_GL_ENTRY_POINTS(X)                                            \
  X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                            \
  X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)                      \
  X(Uniform1f, PFNGLUNIFORM1FPROC)                                        \
  X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)                    \
  X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)            \
  X(BindBuffer, PFNGLBINDBUFFERPROC)                                      \
  X(UseProgram, PFNGLUSEPROGRAMPROC)                                      \
  X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC)                            \
  X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                            \
  X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)                  \
  X(DeleteShader, PFNGLDELETESHADERPROC)                                  \
  X(AttachShader, PFNGLATTACHSHADERPROC)                                  \
  X(Uniform4f, PFNGLUNIFORM4FPROC)                                        \
  X(RenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)                    \
  X(BufferData, PFNGLBUFFERDATAPROC)                                      \
  X(BlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC)                            \
  X(BlendEquation, PFNGLBLENDEQUATIONPROC)                                \
  X(BindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                          \
  X(Uniform4fv, PFNGLUNIFORM4FVPROC)                                      \
  X(Uniform2f, PFNGLUNIFORM2FPROC)                                        \
  X(Uniform1i, PFNGLUNIFORM1IPROC)                                        \
  X(LinkProgram, PFNGLLINKPROGRAMPROC)                                    \
  X(GenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                            \
  X(GenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                          \
  X(GenBuffers, PFNGLGENBUFFERSPROC)                                      \
  X(FramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)            \
  X(CreateProgram, PFNGLCREATEPROGRAMPROC)                                \
  X(UniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC)                          \
  X(Uniform3fv, PFNGLUNIFORM3FVPROC)                                      \
  X(ShaderSource, PFNGLSHADERSOURCEPROC)                                  \
  X(GetShaderiv, PFNGLGETSHADERIVPROC)                                    \
  X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                          \
  X(CreateShader, PFNGLCREATESHADERPROC)                                  \
  X(CompileShader, PFNGLCOMPILESHADERPROC)                                \
  X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)              \
  X(GetProgramiv, PFNGLGETPROGRAMIVPROC)                                  \
  X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                        \
  X(ActiveTexture, PFNGLACTIVETEXTUREPROC)                                \
  X(Uniform3f, PFNGLUNIFORM3FPROC)                                        \
  X(DrawBuffers, PFNGLDRAWBUFFERSPROC)                                    \
  X(ClearBufferfv, PFNGLCLEARBUFFERFVPROC)                                \
  X(CompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC)                  \
  X(TexImage3D, PFNGLTEXIMAGE3DPROC)                                      \
  X(FramebufferTextureLayer, PFNGLFRAMEBUFFERTEXTURELAYERPROC)

namespace hal::gs::gl {

// Only extern declarations are made here. The single definition of each pointer comes from the
// same list in gl_entry.cpp, so every unit that includes this header shares one set of pointers.
#define QMR_GL_DECLARE(name, type) extern type name;
// The first entry, for example, expands to "extern PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;", and
// the loader looks that pointer up as "glBindFramebuffer".
QMR_GL_ENTRY_POINTS(QMR_GL_DECLARE)
#undef QMR_GL_DECLARE

}  // namespace hal::gs::gl

namespace hal::gs {

// Looks every entry point up in order; at the first one missing logs
// "OpenGL: no <name>" through SDL_Log and returns false.
bool GlLoader_Load();

// The names looked up, in order (for tests and diagnostics).
const char* const* GlLoader_Names(int* count);

}  // namespace hal::gs
