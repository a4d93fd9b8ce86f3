#pragma once
// The renderer's GLSL programs ("330 core"): 2D, world, shadow and the five
// full-screen programs of the post-processing chain.
#include <cstdint>

namespace hal::gs {

// Sources, vertex and fragment, of each program.
struct ShaderSources {
  const char* name;
  const char* vertex;
  const char* fragment;
};
const ShaderSources& Shader_Sprite();
const ShaderSources& Shader_World();
const ShaderSources& Shader_Shadow();
const ShaderSources& Shader_Occlusion();
const ShaderSources& Shader_Bright();
const ShaderSources& Shader_Blur();
const ShaderSources& Shader_Composite();
const ShaderSources& Shader_Rays();

// Compiles one shader of a GL type; a failed compile prints
// "[GS] shader error: <log>" on standard error. Returns the name in every case.
std::uint32_t Renderer_CompileShader(std::uint32_t type, const char* source);

// Compiles both, links, deletes the shaders; a failed link prints
// "[GS] link error: <log>". Returns the program in every case.
std::uint32_t Renderer_LinkProgram(const char* vertex_source, const char* fragment_source);

// Builds a program like Renderer_LinkProgram but reports only compile errors
// (the 2D and world programs at start-up).
std::uint32_t Renderer_BuildProgram(const char* vertex_source, const char* fragment_source);

// Uniform locations of the 2D program, looked up once after linking.
struct SpriteProgram {
  std::uint32_t program = 0;
  std::int32_t uScreen = -1, uXoff = -1, uTex = -1, uAlphaRef = -1, uDepth = -1, uUvRect = -1;
};

// Uniform locations of the world program, looked up once after linking.
struct WorldProgram {
  std::uint32_t program = 0;
  std::int32_t uMvp = -1, uXScale = -1, uTex = -1, uAlphaRef = -1, uFog = -1, uFogColor = -1,
               uKind = -1, uCutout = -1, uShadowMat = -1, uShadow = -1, uShadowParams = -1,
               uLights = -1, uSunDir = -1, uBump = -1, uUnbake = -1, uAmbient = -1, uSunCol = -1,
               uEye = -1, uLightPos = -1, uLightCol = -1, uLShadow = -1, uRain = -1,
               uRainMat = -1, uRainMask = -1, uLShadowMat = -1, uLShadowN = -1;
};

// Builds the 2D program, looks its uniforms up, sets uTex 0 and uScreen to
// the game's size. Leaves the program current.
SpriteProgram Renderer_BuildSpriteProgram(std::int32_t game_width, std::int32_t game_height);

// Builds the world program, looks its uniforms up and sets its samplers
// (uTex 0, uShadow 1, uLShadow 2, uRainMask 3) and starting values (uXScale
// 1, uLShadowN 0, uKind 0, uLights 0). Leaves the program current.
WorldProgram Renderer_BuildWorldProgram();

// The programs made on first use by the lighting set-up and the
// post-processing chain, with their samplers fixed.
struct PostPrograms {
  std::uint32_t shadow = 0, occlusion = 0, bright = 0, blur = 0, composite = 0, rays = 0;
};
const PostPrograms& Renderer_PostPrograms();

}  // namespace hal::gs
