/*
 * Holds the GLSL source of every program the renderer uses, pairs the sources into named
 * ShaderSources, and compiles and links them. Renderer_Init builds the 2D and world programs
 * through the Build functions, which cache uniform locations and fix sampler units. The shadow,
 * occlusion, bright, blur, composite and rays programs are linked on the first call to
 * Renderer_PostPrograms and kept. The full-screen programs share one vertex shader that makes a
 * single triangle from gl_VertexID: ids 0, 1 and 2 give (0,0), (2,0) and (0,2), which covers the
 * whole picture with texture coordinates 0 to 1, so no vertex attributes are needed.
 */
#include "hal/gs/shaders.h"

#include <cstdio>

#include "hal/gs/gl_entry.h"

namespace hal::gs {
namespace {

// ---------------------------------------------------------------- 2D program
const char* const kSpriteVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
uniform float uXoff;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  // Game pixels, y down; row 0 of the frame is the picture's top line.
  gl_Position = vec4((aPos.x + uXoff) / uScreen.x * 2.0 - 1.0, aPos.y / uScreen.y * 2.0 - 1.0,
                     0.0, 1.0);
}
)";

// The 2D vertex stage maps game pixels to clip space: x 0 goes to -1 and the game width to +1,
// after uXoff shifts x in game pixels. Here texture coordinates are clamped to uUvRect, which
// starts at ±1e9 and so clamps nothing until a caller narrows it. Fragments below uAlphaRef are
// discarded, and uDepth gives the whole sprite a single depth.
const char* const kSpriteFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
uniform float uAlphaRef;
uniform float uDepth;
uniform vec4 uUvRect;
out vec4 oColor;
void main() {
  vec4 c = texture(uTex, clamp(vUv, uUvRect.xy, uUvRect.zw)) * vColor;
  if (c.a < uAlphaRef) discard;
  oColor = clamp(c, 0.0, 1.0);
  gl_FragDepth = uDepth;
}
)";

// ------------------------------------------------------------- world program
const char* const kWorldVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uMvp;
uniform float uXScale;
out vec2 vUv;
out vec4 vColor;
out vec3 vWorld;
out float vDist;
void main() {
  vUv = aUv;
  vColor = aColor;
  vWorld = aPos;
  vec4 p = uMvp * vec4(aPos, 1.0);
  vDist = p.w;
  p.x *= uXScale;  // a wider picture shows more to the sides of the same view
  p.y = -p.y;      // row 0 of the frame is the top line
  gl_Position = p;
}
)";

// In order: derivatives first, then a face normal flipped toward uEye. Map draws may warp texture
// coordinates (uBump.w) and get bump lighting. Models get bump lighting scaled by uBump.z and cut
// by up to 80% on texels the cb/cr smoothstep ranges mark as skin. Then the alpha test and
// cut-outs. Rain greys the sky and drops rain particles under a roof, and particles take sun
// shadow and lantern light. Map and models get sun shadow, unbake relighting, the wet look and
// lanterns; fog comes last. oDist carries clip w.
const char* const kWorldFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
in vec3 vWorld;
in float vDist;
layout(location = 0) out vec4 oColor;
layout(location = 1) out vec4 oDist;

uniform sampler2D uTex;
uniform float uAlphaRef;
uniform vec4 uFog;       // A, B, far distance, on
uniform vec3 uFogColor;
uniform int uKind;       // 0 none, 1 sky, 2 map, 3 model, 4 dust, 5 rain
uniform int uCutout;
uniform mat4 uShadowMat;
uniform sampler2DShadow uShadow;
uniform vec4 uShadowParams;  // strength, on, texel, model factor
uniform int uLights;
uniform vec4 uSunDir;        // xyz toward the sun, w bump sun weight
uniform vec4 uBump;          // strength, depth, model strength, ground warp
uniform vec4 uUnbake;        // amount, exposure, shadow share
uniform vec3 uAmbient;
uniform vec3 uSunCol;
uniform vec3 uEye;
uniform vec4 uLightPos[16];  // xyz, radius
uniform vec3 uLightCol[16];
uniform sampler2DArrayShadow uLShadow;
uniform vec4 uRain;          // level, wetness, time
uniform mat4 uRainMat;
uniform sampler2DShadow uRainMask;
uniform mat4 uLShadowMat[4];
uniform int uLShadowN;

float Luma(vec3 c) { return dot(c, vec3(0.3, 0.59, 0.11)); }

float Hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float Noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 w = f * f * (3.0 - 2.0 * f);
  float a = Hash(i), b = Hash(i + vec2(1.0, 0.0));
  float c = Hash(i + vec2(0.0, 1.0)), d = Hash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

bool InsideMap(vec2 q) { return q.x > 0.0 && q.x < 1.0 && q.y > 0.0 && q.y < 1.0; }

float SunShadow(vec3 p, float bias) {
  vec4 h = uShadowMat * vec4(p, 1.0);
  vec3 q = h.xyz / h.w * 0.5 + 0.5;
  if (!InsideMap(q.xy) || q.z >= 1.0) return 0.0;
  float lit = 0.0;
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i)
      lit += texture(uShadow, vec3(q.xy + vec2(i, j) * uShadowParams.z, q.z - bias));
  float edge = min(min(q.x, 1.0 - q.x), min(q.y, 1.0 - q.y));
  return (1.0 - lit / 9.0) * clamp(12.0 * edge, 0.0, 1.0);
}

float LanternVisibility(int i, vec3 p, vec3 n) {
  if (i >= uLShadowN) return 1.0;
  vec4 c = uLShadowMat[min(i, 3)] * vec4(p + 0.04 * n, 1.0);
  if (c.w <= 0.05) return 1.0;
  vec3 q = c.xyz / c.w * 0.5 + 0.5;
  if (!InsideMap(q.xy) || q.z >= 1.0) return 1.0;
  float d = length(uLightPos[i].xyz - p);
  float spread = (3.0 + 9.0 * clamp(d / uLightPos[i].w, 0.0, 1.0)) / 1024.0;
  float lit = 0.0;
  for (int k = 0; k < 16; ++k) {
    float a = float(k) * 2.39996;
    float r = sqrt((float(k) + 0.5) / 16.0) * spread;
    lit += texture(uLShadow, vec4(q.xy + vec2(cos(a), sin(a)) * r, float(i), q.z - 0.0015));
  }
  return lit / 16.0;
}

float RainOpen(vec3 p, vec3 n) {
  vec4 h = uRainMat * vec4(p + 0.35 * n + vec3(0.0, 0.05, 0.0), 1.0);
  vec3 q = h.xyz / h.w * 0.5 + 0.5;
  if (q.x < 0.0 || q.x > 1.0 || q.y < 0.0 || q.y > 1.0) return 1.0;
  float open = 0.0;
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i)
      open += texture(uRainMask, vec3(q.xy + vec2(i, j) / 1024.0, q.z - 0.002));
  return open / 9.0;
}

// Derivatives are taken once at the top of main, before any discard or branch.
vec3 gDpx, gDpy;
vec2 gDuvx, gDuvy;

float BumpLight(vec2 uv) {
  vec3 n = cross(gDpx, gDpy);
  float len2 = dot(n, n);
  n = len2 > 0.0 ? n * inversesqrt(len2) : vec3(0.0);
  if (dot(n, n) < 0.5) return 1.0;
  if (dot(n, uEye - vWorld) < 0.0) n = -n;
  vec3 dp2perp = cross(gDpy, n);
  vec3 dp1perp = cross(n, gDpx);
  vec3 t = dp2perp * gDuvx.x + dp1perp * gDuvy.x;
  vec3 b = dp2perp * gDuvx.y + dp1perp * gDuvy.y;
  float inv = inversesqrt(max(dot(t, t), dot(b, b)));
  if (isinf(inv) || isnan(inv)) return 1.0;
  t *= inv;
  b *= inv;
  vec2 ts = 1.0 / vec2(textureSize(uTex, 0));
  float left = Luma(textureGrad(uTex, uv - vec2(1.5 * ts.x, 0.0), gDuvx, gDuvy).rgb);
  float right = Luma(textureGrad(uTex, uv + vec2(1.5 * ts.x, 0.0), gDuvx, gDuvy).rgb);
  float below = Luma(textureGrad(uTex, uv - vec2(0.0, 1.5 * ts.y), gDuvx, gDuvy).rgb);
  float above = Luma(textureGrad(uTex, uv + vec2(0.0, 1.5 * ts.y), gDuvx, gDuvy).rgb);
  vec2 slope = vec2(right - left, above - below) * uBump.y / 1.5;
  vec3 bn = normalize(n - (t * slope.x + b * slope.y));
  vec3 l = normalize(uSunDir.xyz);
  return clamp(1.0 + uBump.x * ((max(dot(bn, l), 0.0) - max(dot(n, l), 0.0)) * uSunDir.w +
                                (bn.y - n.y) * 0.35),
               0.55, 1.45);
}

vec2 GroundWarp(vec2 uv, vec3 n) {
  if (abs(n.y) < 0.75 * length(n)) return uv;
  mat2 m = mat2(gDpx.xz, gDpy.xz);
  float det = determinant(m);
  if (abs(det) < 1e-12) return uv;
  vec2 p = vWorld.xz;
  vec2 w = vec2(Noise(0.4 * p), Noise(0.4 * p + vec2(31.7, 12.3))) - 0.5 +
           0.5 * (vec2(Noise(1.1 * p + vec2(5.1, 7.9)), Noise(1.1 * p + vec2(19.4, 3.3))) - 0.5);
  mat2 u = mat2(gDuvx, gDuvy);
  return uv + u * inverse(m) * w * 0.25 * uBump.w;
}

float Ripples(vec2 w) {
  float sum = 0.0;
  for (int layer = 0; layer < 2; ++layer) {
    vec2 p;
    if (layer == 0) {
      p = w * 4.1;
    } else {
      float c = cos(0.83), s = sin(0.83);
      p = vec2(c * w.x + s * w.y, -s * w.x + c * w.y) * 3.3 + vec2(17.3, 5.1);
    }
    vec2 base = floor(p);
    for (int j = -1; j <= 1; ++j) {
      for (int i = -1; i <= 1; ++i) {
        vec2 cell = base + vec2(i, j);
        float h = Hash(cell + 41.0 * float(layer));
        float rate = 0.7 + 0.9 * Hash(cell + 9.2);
        float t = uRain.z * rate + 13.0 * h;
        float drop = mod(floor(t), 97.0);
        float phase = fract(t);
        float k = Hash(cell + 1.37 * drop);
        if (k < 0.35) continue;
        vec2 centre = cell + vec2(Hash(cell + 2.11 * drop + 3.1), Hash(cell + 3.7 * drop + 7.7));
        float radius = phase * (0.5 + 0.9 * k);
        float width = 0.04 + 0.06 * phase;
        float wobble = 0.03 * (Noise(9.0 * p + drop) - 0.5);
        float d = length(p - centre);
        sum += (1.0 - smoothstep(0.0, width, abs(d + wobble - radius))) * (1.0 - phase) *
               (1.0 - phase) * (0.6 + 0.6 * k);
      }
    }
  }
  return min(sum, 1.2);
}

vec3 WetLook(vec3 c, vec3 n, float s, bool model) {
  float wet = uRain.y * RainOpen(vWorld, n) * mix(model ? 0.5 : 0.55, 1.0, clamp(n.y, 0.0, 1.0));
  if (wet <= 0.001) return c;
  c *= mix(1.0, 0.6, wet);
  if (model) return c;
  float up = clamp(n.y, 0.0, 1.0);
  float puddle = smoothstep(0.45, 0.7, Noise(0.6 * vWorld.xz)) * smoothstep(0.85, 0.97, up) * wet;
  float ring = uRain.x > 0.01 ? Ripples(vWorld.xz) * uRain.x : 0.0;
  vec3 nn = normalize(n + vec3(0.15 * ring, 0.0, 0.15 * ring));
  vec3 view = normalize(uEye - vWorld);
  float fresnel = 0.04 + 0.96 * pow(1.0 - clamp(dot(view, nn), 0.0, 1.0), 5.0);
  float specular = pow(max(dot(reflect(-view, nn), normalize(uSunDir.xyz)), 0.0), 60.0) *
                   (1.0 - s) * (1.0 - 0.7 * uRain.x);
  float sheen = max(puddle, 0.25 * wet * up);
  return mix(c, 0.9 * uFogColor, 0.85 * fresnel * sheen) + uSunCol * 0.8 * specular * sheen +
         0.08 * ring * puddle;
}

void main() {
  gDpx = dFdx(vWorld);
  gDpy = dFdy(vWorld);
  gDuvx = dFdx(vUv);
  gDuvy = dFdy(vUv);
  vec3 fn = cross(gDpx, gDpy);
  float fl = dot(fn, fn);
  fn = fl > 0.0 ? fn * inversesqrt(fl) : vec3(0.0, 1.0, 0.0);
  if (dot(fn, uEye - vWorld) < 0.0) fn = -fn;
  bool map = uKind == 2;
  bool model = uKind == 3;

  // 1, 2: texture coordinates and bump factor.
  vec2 uv = (map && uBump.w > 0.0) ? GroundWarp(vUv, fn) : vUv;
  vec4 texel = textureGrad(uTex, uv, gDuvx, gDuvy);
  float bump = 1.0;
  if (map && uBump.x > 0.0) {
    bump = BumpLight(uv);
  } else if (model && uBump.x > 0.0 && uBump.z > 0.0) {
    vec3 t = texel.rgb;
    float cb = -0.1687 * t.r - 0.3313 * t.g + 0.5 * t.b + 0.5;
    float cr = 0.5 * t.r - 0.4187 * t.g - 0.0813 * t.b + 0.5;
    float skin = smoothstep(0.28, 0.33, cb) * (1.0 - smoothstep(0.49, 0.54, cb)) *
                 smoothstep(0.51, 0.55, cr) * (1.0 - smoothstep(0.67, 0.71, cr)) *
                 step(0.12, t.r);
    bump = 1.0 + (BumpLight(uv) - 1.0) * uBump.z * (1.0 - 0.8 * skin);
  }

  // 4: texel times vertex colour, alpha test, cut-outs.
  vec4 c = texel * vColor;
  if (c.a < uAlphaRef) discard;
  if (uCutout == 1) c.a = vColor.a;
  if (uCutout == 2 && texel.a >= 0.5) discard;
  c = clamp(c, 0.0, 1.0);

  // 5: an overcast sky while it rains.
  if (uKind == 1 && uRain.x > 0.0)
    c.rgb = mix(c.rgb, vec3(0.8 * Luma(c.rgb) + 0.08), 0.75 * uRain.x);

  // 6: no rain under a roof.
  if (uKind == 5 && RainOpen(vWorld, fn) < 0.5) discard;

  bool shadows = uShadowParams.y > 0.5;
  // 7: dust and rain particles.
  if (uKind == 4 || uKind == 5) {
    bool rain = uKind == 5;
    float s = shadows ? SunShadow(vWorld, 0.003) : 0.0;
    c.rgb *= rain ? 0.55 * (1.0 - 0.85 * s) : 1.0 - 0.75 * s;
    vec3 added = vec3(0.0);
    for (int i = 0; i < uLights && i < 16; ++i) {
      vec3 dv = uLightPos[i].xyz - vWorld;
      float r = uLightPos[i].w;
      float a = clamp(1.0 - dot(dv, dv) / (r * r), 0.0, 1.0);
      added += uLightCol[i] * a * a * (rain ? 2.4 : 0.8) * LanternVisibility(i, vWorld, fn);
    }
    c.rgb += added;
    if (rain) c.a = min(c.a + 0.6 * Luma(added), 1.0);
    c = clamp(c, 0.0, 1.0);
  }

  // 8: map and models.
  if (map || model) {
    c.rgb *= bump;
    float s = shadows ? SunShadow(vWorld, model ? 0.004 : 0.0008) : 0.0;
    if (shadows) {
      float k = uShadowParams.x * smoothstep(0.03, 0.3, Luma(c.rgb)) *
                (model ? uShadowParams.w : 1.0);
      c.rgb *= 1.0 - k * s;
    }
    if (map && uUnbake.x > 0.0) {
      vec3 tint = vColor.rgb / max(max(vColor.r, max(vColor.g, vColor.b)), 0.04);
      vec3 light = uAmbient + uSunCol * max(dot(fn, normalize(uSunDir.xyz)), 0.0) *
                                  (1.0 - s * uUnbake.z);
      vec3 relit = clamp(texel.rgb * tint * light * uUnbake.y, 0.0, 1.0) * bump;
      c.rgb = mix(c.rgb, relit, uUnbake.x);
    }
    if (uRain.y > 0.0) c.rgb = WetLook(c.rgb, fn, s, model);
    c.rgb *= 1.0 - 0.18 * uRain.x;
    int shadowed = min(uLShadowN, uLights);
    if (map) {
      float dark = 0.0;
      for (int i = 0; i < uLights && i < 16; ++i) {
        vec3 dv = uLightPos[i].xyz - vWorld;
        float d2 = dot(dv, dv);
        float r = uLightPos[i].w;
        float a = clamp(1.0 - d2 / (r * r), 0.0, 1.0);
        float vis = LanternVisibility(i, vWorld, fn);
        c.rgb += texel.rgb * uLightCol[i] * a * a * vis;
        if (i < shadowed) {
          float rr = 1.25 * r;
          dark = max(dark, (1.0 - vis) * clamp(1.0 - d2 / (rr * rr), 0.0, 1.0));
        }
      }
      c.rgb *= 1.0 - 0.6 * dark;
    } else {
      for (int i = 0; i < shadowed && i < 16; ++i) {
        vec3 dv = uLightPos[i].xyz - vWorld;
        float r = uLightPos[i].w;
        float a = clamp(1.0 - dot(dv, dv) / (r * r), 0.0, 1.0);
        c.rgb += texel.rgb * uLightCol[i] * a * a * (0.5 + 0.5 * dot(fn, normalize(dv))) * 0.6 *
                 LanternVisibility(i, vWorld, fn);
      }
    }
    c = clamp(c, 0.0, 1.0);
  }

  // 9: fog; nothing is drawn beyond the far distance.
  if (uFog.w > 0.5) {
    if (vDist > uFog.z) discard;
    c.rgb = mix(uFogColor, c.rgb, clamp(uFog.x + uFog.y / max(vDist, 0.001), 0.0, 1.0));
  }

  oColor = c;
  oDist = vec4(vDist, vDist, vDist, 1.0);
}
)";

// ------------------------------------------------------------ shadow program
const char* const kShadowVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
uniform mat4 uMvp;
out vec2 vUv;
void main() {
  vUv = aUv;
  gl_Position = uMvp * vec4(aPos, 1.0);
}
)";

// Writes only depth. The shadow vertex stage uses uMvp without the world program's x scale or y
// flip, and ignores attribute 2, so it can take world vertex data as it is.
const char* const kShadowFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uTex;
void main() {
  if (texture(uTex, vUv).a < 0.5) discard;  // cut-out leaves cast cut-out shadows
}
)";

// ------------------------------------------------------ full-screen programs
const char* const kFullScreenVertex = R"(#version 330 core
out vec2 vUv;
void main() {
  vec2 p = vec2((gl_VertexID * 2) & 2, gl_VertexID & 2);
  vUv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Ambient occlusion from the distance target alone. Each pixel snaps to its texel centre and
// rebuilds view positions through uProj and uXScale. It takes its normal from whichever horizontal
// and vertical neighbour is nearer in depth, so edges do not mix across outlines. The pixel radius
// is r * proj_y / z * 0.5 * height, capped at a tenth of the height: r 0.35, proj_y 1.5, z 10 and
// height 480 give 12.6. Below 1.5 pixels, or with distance above 1e8, the output is 1. Sixteen
// spiral samples, rotated by per-pixel noise, darken points above the surface within r; the output
// floors at 0.15.
const char* const kOcclusionFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uDistT;
uniform vec4 uProj;    // projection[0], projection[5]
uniform float uXScale;
uniform vec4 uAo;      // radius, strength, height in pixels
uniform vec2 uTexel;
out vec4 oColor;

float Dist(vec2 uv) { return texture(uDistT, uv).r; }
vec2 Centre(vec2 uv) { return (floor(uv / uTexel) + 0.5) * uTexel; }
vec3 ViewPos(vec2 uv, float z) {
  return vec3((uv.x * 2.0 - 1.0) / uXScale * z / uProj.x, (uv.y * 2.0 - 1.0) * z / uProj.y, -z);
}

void main() {
  vec2 c = Centre(vUv);
  float z = Dist(c);
  if (z > 1e8) { oColor = vec4(1.0); return; }
  vec3 p = ViewPos(c, z);
  vec2 ox = vec2(uTexel.x, 0.0), oy = vec2(0.0, uTexel.y);
  vec3 pr = ViewPos(c + ox, Dist(c + ox)), pl = ViewPos(c - ox, Dist(c - ox));
  vec3 pu = ViewPos(c + oy, Dist(c + oy)), pd = ViewPos(c - oy, Dist(c - oy));
  vec3 dx = abs(pr.z - p.z) < abs(p.z - pl.z) ? pr - p : p - pl;
  vec3 dy = abs(pu.z - p.z) < abs(p.z - pd.z) ? pu - p : p - pd;
  vec3 n = normalize(cross(dx, dy));
  if (dot(n, -p) < 0.0) n = -n;
  float r = uAo.x;
  float radius = min(r * uProj.y / z * 0.5 * uAo.z, 0.1 * uAo.z);
  if (radius < 1.5) { oColor = vec4(1.0); return; }
  float noise = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
  float sum = 0.0;
  for (int i = 0; i < 16; ++i) {
    float a = (float(i) + 0.5) / 16.0;
    float angle = a * 6.2831853 * 7.0 + noise * 6.2831853;
    vec2 s = Centre(c + vec2(cos(angle), sin(angle)) * a * radius * uTexel);
    float sz = Dist(s);
    if (sz > 1e8) continue;
    vec3 v = ViewPos(s, sz) - p;
    float vv = dot(v, v);
    if (vv > r * r) continue;
    sum += max(dot(v, n) - 0.004 * z, 0.0) / (vv + 0.002 * r * r) * (1.0 - vv / (r * r));
  }
  float darkening = clamp(sum * 2.0 * r / 16.0, 0.0, 1.0) * 0.8;
  oColor = vec4(max(1.0 - darkening * max(uAo.y, 0.0), 0.15));
}
)";

// Bright pass for bloom: pixels at depth 0.9999 or more are black. Otherwise four samples half a
// texel apart are averaged, then scaled by a smoothstep of their largest channel from the
// threshold to the threshold plus 0.18. With a threshold of 0.78, a largest channel of 0.87 keeps
// half its colour.
const char* const kBrightFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uColor;
uniform sampler2D uDepthT;
uniform vec2 uTexel;
uniform float uThreshold;
out vec4 oColor;
void main() {
  if (texture(uDepthT, vUv).r >= 0.9999) { oColor = vec4(0.0, 0.0, 0.0, 1.0); return; }
  vec3 c = (texture(uColor, vUv + vec2(-0.5, -0.5) * uTexel).rgb +
            texture(uColor, vUv + vec2(0.5, -0.5) * uTexel).rgb +
            texture(uColor, vUv + vec2(-0.5, 0.5) * uTexel).rgb +
            texture(uColor, vUv + vec2(0.5, 0.5) * uTexel).rgb) * 0.25;
  float m = max(c.r, max(c.g, c.b));
  oColor = vec4(c * smoothstep(uThreshold, uThreshold + 0.18, m), 1.0);
}
)";

// One direction of a separable blur: the centre plus four taps on each side, uStep apart. The
// weights add to about 1 (0.227027 + 2 × 0.3864862), so overall brightness is kept; a horizontal
// and then a vertical uStep give a blur in both directions.
const char* const kBlurFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uColor;
uniform vec2 uStep;
out vec4 oColor;
void main() {
  const float w[5] = float[5](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
  vec3 c = texture(uColor, vUv).rgb * w[0];
  for (int i = 1; i < 5; ++i) {
    c += texture(uColor, vUv + uStep * float(i)).rgb * w[i];
    c += texture(uColor, vUv - uStep * float(i)).rgb * w[i];
  }
  oColor = vec4(c, 1.0);
}
)";

// With uAoView above 1.5, distance shows as bands repeating every 10 units and magenta marks
// pixels where nothing was drawn. Depth of field takes 24 spiral taps at radius min(|z - focus| /
// focus, 1) * strength * height * 0.012; focus comes from the picture centre when uDof.y is 0 and
// is capped at 300. Strength 1, height 480, z 20 and focus 10 give 5.76 pixels. Occlusion is
// upsampled from 16 depth-weighted taps (uAoView above 0.5 shows it alone), then come brightness,
// bloom, rays and grading. The vignette is corrected by the aspect over 1.7778, and alpha stays
// the frame's.
const char* const kCompositeFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uColor;
uniform sampler2D uAoT;
uniform sampler2D uBloom;
uniform sampler2D uDistT;
uniform sampler2D uRays;
uniform vec2 uAoTexel;
uniform vec4 uOn;      // occlusion, bloom, grade, picture aspect
uniform vec4 uGrade;   // contrast, saturation, warmth, vignette
uniform float uBright;
uniform float uAoView;
uniform vec4 uDof;     // strength, focus distance, height in pixels
uniform vec3 uRaysOn;
out vec4 oColor;

void main() {
  vec4 frame = texture(uColor, vUv);
  float z = texture(uDistT, vUv).r;
  bool drawn = z <= 1e8;
  if (uAoView > 1.5) {
    oColor = drawn ? vec4(vec3(fract(z / 10.0)), 1.0) : vec4(1.0, 0.0, 1.0, 1.0);
    return;
  }
  vec3 c = frame.rgb;

  if (uDof.x > 0.0) {
    float zc = min(z, 1e4);
    float focus = uDof.y > 0.0 ? uDof.y : texture(uDistT, vec2(0.5)).r;
    focus = min(focus, 300.0);
    float scale = uDof.x * uDof.z * 0.012;
    float radius = clamp(abs(zc - focus) / max(focus, 0.5), 0.0, 1.0) * scale;
    if (radius >= 0.5) {
      vec2 px = 1.0 / vec2(textureSize(uColor, 0));
      vec3 sum = c;
      float wsum = 1.0;
      for (int i = 0; i < 24; ++i) {
        float a = float(i) * 2.39996;
        float off = sqrt((float(i) + 0.5) / 24.0) * radius;
        vec2 uv = vUv + vec2(cos(a), sin(a)) * off * px;
        float sz = min(texture(uDistT, uv).r, 1e4);
        float w = sz > zc ? 1.0
                          : clamp(clamp(abs(sz - focus) / max(focus, 0.5), 0.0, 1.0) * scale /
                                      max(off, 1.0), 0.0, 1.0);
        sum += texture(uColor, uv).rgb * w;
        wsum += w;
      }
      c = sum / wsum;
    }
  }

  if (uOn.x > 0.5 && drawn) {
    float sum = 0.0, wsum = 0.0;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        vec2 uv = vUv + (vec2(i, j) - 1.5) * uAoTexel;
        float w = max(0.0, 1.0 - abs(texture(uDistT, uv).r - z) / (0.04 * z + 0.05));
        sum += texture(uAoT, uv).r * w;
        wsum += w;
      }
    }
    float ao = wsum > 0.001 ? sum / wsum : texture(uAoT, vUv).r;
    c *= ao;
    if (uAoView > 0.5) { oColor = vec4(vec3(ao), 1.0); return; }
  }

  c *= uBright;
  c += texture(uBloom, vUv).rgb * uOn.y;
  if (uRaysOn.x + uRaysOn.y + uRaysOn.z > 0.0) c += texture(uRays, vUv).rgb * uRaysOn;

  if (uOn.z > 0.5) {
    c = clamp(c, 0.0, 1.0);
    c = mix(vec3(dot(c, vec3(0.2126, 0.7152, 0.0722))), c, uGrade.y);
    c = clamp(c, 0.0, 1.0);
    c = mix(c, c * c * (3.0 - 2.0 * c), uGrade.x);
    c *= vec3(1.0 + 0.08 * uGrade.z, 1.0 + 0.02 * uGrade.z, 1.0 - 0.08 * uGrade.z);
    vec2 q = vUv - 0.5;
    q.x *= uOn.w / 1.7778;
    c *= 1.0 - uGrade.w * smoothstep(0.15, 0.75, 2.2 * dot(q, q));
  }
  oColor = vec4(clamp(c, 0.0, 1.0), frame.a);
}
)";

// Marches 48 steps from the pixel toward uSun, covering uRay.x of the distance. With a length of
// 1, the last sample lands on the sun itself. Only sky texels (distance of 1e8 or more) above a
// luma of 0.6 add light; sample i is weighted by uRay.y to the power i, and the march stops at the
// picture's edge. Sky pixels keep a quarter of the result, which fades to 0 at an aspect-corrected
// distance of 1 from the sun.
const char* const kRaysFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uColor;
uniform sampler2D uDepthT;
uniform vec2 uSun;
uniform vec4 uRay;   // length, decay, strength, aspect
out vec4 oColor;
void main() {
  vec2 step = (vUv - uSun) * uRay.x / 48.0;
  vec2 uv = vUv;
  vec3 sum = vec3(0.0);
  float fall = 1.0;
  for (int i = 0; i < 48; ++i) {
    uv -= step;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) break;
    vec3 col = texture(uColor, uv).rgb;
    float sky = texture(uDepthT, uv).r >= 1e8 ? 1.0 : 0.0;
    sum += col * sky * max(dot(col, vec3(0.3, 0.59, 0.11)) - 0.6, 0.0) * fall;
    fall *= uRay.y;
  }
  float self = texture(uDepthT, vUv).r >= 1e8 ? 0.25 : 1.0;
  vec2 q = vUv - uSun;
  q.x *= uRay.w;
  oColor = vec4(sum / 48.0 * uRay.z * 7.0 * self * (1.0 - smoothstep(0.0, 1.0, length(q))), 1.0);
}
)";

// The names and source pairs returned by the Shader_ accessors; all five full-screen entries share
// kFullScreenVertex.
const ShaderSources kSprite = {"2D", kSpriteVertex, kSpriteFragment};
// The world vertex stage keeps clip w as vDist before scaling x and flipping y. SunShadow averages
// 3x3 comparisons spaced uShadowParams.z apart and fades out within 1/12 of the map edge, so at
// q.x 0.04 the factor is 0.48. Lantern shadows take 16 spiral samples from array layer i, spread
// 3/1024 at the light and growing to 12/1024 at its radius. Lights from uLShadowN on count as
// fully visible. Fog with A 0, B 10 and vDist 20 keeps half the colour.
const ShaderSources kWorld = {"world", kWorldVertex, kWorldFragment};
const ShaderSources kShadow = {"shadow", kShadowVertex, kShadowFragment};
const ShaderSources kOcclusion = {"occlusion", kFullScreenVertex, kOcclusionFragment};
const ShaderSources kBright = {"bright", kFullScreenVertex, kBrightFragment};
const ShaderSources kBlur = {"blur", kFullScreenVertex, kBlurFragment};
const ShaderSources kComposite = {"composite", kFullScreenVertex, kCompositeFragment};
const ShaderSources kRays = {"rays", kFullScreenVertex, kRaysFragment};

// The shader objects are deleted right after linking; GL keeps them alive while they are attached.
// The program name is returned even when linking fails, and report only decides whether the log
// goes to stderr.
std::uint32_t Link(const char* vertex_source, const char* fragment_source, bool report) {
  const GLuint vs = Renderer_CompileShader(GL_VERTEX_SHADER, vertex_source);
  const GLuint fs = Renderer_CompileShader(GL_FRAGMENT_SHADER, fragment_source);
  const GLuint program = gl::CreateProgram();
  gl::AttachShader(program, vs);
  gl::AttachShader(program, fs);
  gl::LinkProgram(program);
  gl::DeleteShader(vs);
  gl::DeleteShader(fs);
  GLint ok = 0;
  gl::GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok && report) {
    char log[512] = {};
    gl::GetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "[GS] link error: %s\n", log);
  }
  return program;
}

// The program must be in use. A location of -1, for a sampler the compiler dropped, makes
// Uniform1i do nothing.
void SetSampler(GLuint program, const char* name, GLint unit) {
  gl::Uniform1i(gl::GetUniformLocation(program, name), unit);
}

}  // namespace

const ShaderSources& Shader_Sprite() { return kSprite; }
const ShaderSources& Shader_World() { return kWorld; }
const ShaderSources& Shader_Shadow() { return kShadow; }
const ShaderSources& Shader_Occlusion() { return kOcclusion; }
const ShaderSources& Shader_Bright() { return kBright; }
const ShaderSources& Shader_Blur() { return kBlur; }
const ShaderSources& Shader_Composite() { return kComposite; }
const ShaderSources& Shader_Rays() { return kRays; }

// Returns the shader name even when compiling fails; the printed log is cut at 511 characters.
std::uint32_t Renderer_CompileShader(std::uint32_t type, const char* source) {
  const GLuint shader = gl::CreateShader(type);
  gl::ShaderSource(shader, 1, &source, nullptr);
  gl::CompileShader(shader);
  GLint ok = 0;
  gl::GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    gl::GetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "[GS] shader error: %s\n", log);
  }
  return shader;
}

// Logs link errors; Renderer_PostPrograms links through this one.
std::uint32_t Renderer_LinkProgram(const char* vertex_source, const char* fragment_source) {
  return Link(vertex_source, fragment_source, true);
}

// Does not log link errors; compile errors of these sources are still printed by
// Renderer_CompileShader.
std::uint32_t Renderer_BuildProgram(const char* vertex_source, const char* fragment_source) {
  return Link(vertex_source, fragment_source, false);
}

// Uniform values belong to the program, so it is bound before they are set and stays bound on
// return. uScreen is fixed to the game size given here, and uTex to unit 0.
SpriteProgram Renderer_BuildSpriteProgram(std::int32_t game_width, std::int32_t game_height) {
  SpriteProgram p;
  p.program = Renderer_BuildProgram(kSpriteVertex, kSpriteFragment);
  gl::UseProgram(p.program);
  auto loc = [&](const char* name) { return gl::GetUniformLocation(p.program, name); };
  p.uScreen = loc("uScreen");
  p.uXoff = loc("uXoff");
  p.uTex = loc("uTex");
  p.uAlphaRef = loc("uAlphaRef");
  p.uDepth = loc("uDepth");
  p.uUvRect = loc("uUvRect");
  gl::Uniform1i(p.uTex, 0);
  gl::Uniform2f(p.uScreen, static_cast<float>(game_width), static_cast<float>(game_height));
  gl::Uniform4f(p.uUvRect, -1e9f, -1e9f, 1e9f, 1e9f);
  return p;
}

// Caches every uniform location in WorldProgram, so per-draw code skips the name lookups. Samplers
// are fixed to units: colour 0, sun shadow 1 (where MakeShadowPlaceholder puts its texture),
// lantern shadow array 2 and rain mask 3. Separate units are needed because GL does not allow
// samplers of different types to read one unit in the same draw. The defaults are kind 0, no
// lights, no lantern shadows, alpha reference 0.5 and x scale 1.
WorldProgram Renderer_BuildWorldProgram() {
  WorldProgram p;
  p.program = Renderer_BuildProgram(kWorldVertex, kWorldFragment);
  gl::UseProgram(p.program);
  auto loc = [&](const char* name) { return gl::GetUniformLocation(p.program, name); };
  p.uMvp = loc("uMvp");
  p.uXScale = loc("uXScale");
  p.uTex = loc("uTex");
  p.uAlphaRef = loc("uAlphaRef");
  p.uFog = loc("uFog");
  p.uFogColor = loc("uFogColor");
  p.uKind = loc("uKind");
  p.uCutout = loc("uCutout");
  p.uShadowMat = loc("uShadowMat");
  p.uShadow = loc("uShadow");
  p.uShadowParams = loc("uShadowParams");
  p.uLights = loc("uLights");
  p.uSunDir = loc("uSunDir");
  p.uBump = loc("uBump");
  p.uUnbake = loc("uUnbake");
  p.uAmbient = loc("uAmbient");
  p.uSunCol = loc("uSunCol");
  p.uEye = loc("uEye");
  p.uLightPos = loc("uLightPos");
  p.uLightCol = loc("uLightCol");
  p.uLShadow = loc("uLShadow");
  p.uRain = loc("uRain");
  p.uRainMat = loc("uRainMat");
  p.uRainMask = loc("uRainMask");
  p.uLShadowMat = loc("uLShadowMat");
  p.uLShadowN = loc("uLShadowN");
  gl::Uniform1i(p.uTex, 0);
  gl::Uniform1f(p.uXScale, 1.0f);
  gl::Uniform1i(p.uRainMask, 3);
  gl::Uniform1i(p.uLShadow, 2);
  gl::Uniform1i(p.uShadow, 1);
  gl::Uniform1i(p.uLShadowN, 0);
  gl::Uniform1i(p.uKind, 0);
  gl::Uniform1i(p.uLights, 0);
  gl::Uniform1f(p.uAlphaRef, 0.5f);
  return p;
}

// Built on the first call, which needs a current context; a nonzero p.shadow marks the set as
// built, so later calls return at once. Each sampler is set with its program bound, and program 0
// is left bound at the end, so callers bind their own. Composite units are colour 0, occlusion 1,
// bloom 2, distance 3 and rays 4.
const PostPrograms& Renderer_PostPrograms() {
  static PostPrograms p;
  if (p.shadow != 0) return p;
  p.shadow = Renderer_LinkProgram(kShadowVertex, kShadowFragment);
  gl::UseProgram(p.shadow);
  SetSampler(p.shadow, "uTex", 0);
  p.occlusion = Renderer_LinkProgram(kFullScreenVertex, kOcclusionFragment);
  gl::UseProgram(p.occlusion);
  SetSampler(p.occlusion, "uDistT", 0);
  p.bright = Renderer_LinkProgram(kFullScreenVertex, kBrightFragment);
  gl::UseProgram(p.bright);
  SetSampler(p.bright, "uColor", 0);
  SetSampler(p.bright, "uDepthT", 1);
  p.blur = Renderer_LinkProgram(kFullScreenVertex, kBlurFragment);
  gl::UseProgram(p.blur);
  SetSampler(p.blur, "uColor", 0);
  p.composite = Renderer_LinkProgram(kFullScreenVertex, kCompositeFragment);
  gl::UseProgram(p.composite);
  SetSampler(p.composite, "uColor", 0);
  SetSampler(p.composite, "uAoT", 1);
  SetSampler(p.composite, "uBloom", 2);
  SetSampler(p.composite, "uDistT", 3);
  SetSampler(p.composite, "uRays", 4);
  p.rays = Renderer_LinkProgram(kFullScreenVertex, kRaysFragment);
  gl::UseProgram(p.rays);
  SetSampler(p.rays, "uColor", 0);
  SetSampler(p.rays, "uDepthT", 1);
  gl::UseProgram(0);
  return p;
}

}  // namespace hal::gs
