# Builds the bench mode's built-in scene in Blender and times Cycles on the CPU.
#
#   blender --background --factory-startup --python benchmarks/cycles/bench_scene.py -- \
#       --size 1400x800 --samples 16 --threads 2
#
# Prints the time of the first sample (scene sync, BVH build and one sample) and the time
# per further sample, taken as the difference of a 1-sample and an N+1-sample render so that
# both include the same set-up; a first untimed render loads the kernels. The scene: a ground plane of two triangles 40 units
# wide, 100 spheres of 128 segments and 64 rings in red diffuse, gold metal and glass, the
# same camera, a sun and a point lamp under a constant blue sky, 6 bounces. The bench
# scene is y-up; Blender is z-up, so (x, y, z) there is (x, -z, y) here.
import argparse
import math
import sys
import time

import bpy
from mathutils import Vector


def parse():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", default="1400x800")
    parser.add_argument("--samples", type=int, default=16)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--out", help="also write the last picture there (PNG)")
    return parser.parse_args(argv)


def material(name, base, roughness, metallic=0.0, transmission=0.0):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    bsdf = m.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (*base, 1.0)
    bsdf.inputs["Roughness"].default_value = roughness
    bsdf.inputs["Metallic"].default_value = metallic
    bsdf.inputs["Transmission"].default_value = transmission
    bsdf.inputs["IOR"].default_value = 1.5
    return m


def ground(mat):
    mesh = bpy.data.meshes.new("ground")
    mesh.from_pydata([(-20, -20, 0), (20, -20, 0), (20, 20, 0), (-20, 20, 0)], [],
                     [(0, 1, 2), (0, 2, 3)])
    mesh.materials.append(mat)
    obj = bpy.data.objects.new("ground", mesh)
    bpy.context.scene.collection.objects.link(obj)


def spheres(materials):
    # One mesh, instanced 100 times as linked duplicates, like the bench scene's instances.
    bpy.ops.mesh.primitive_uv_sphere_add(segments=128, ring_count=64, radius=0.5)
    first = bpy.context.active_object
    bpy.ops.object.shade_smooth()
    first.data.materials.clear()
    first.data.materials.append(None)
    first.material_slots[0].link = "OBJECT"
    for i in range(10):
        for j in range(10):
            obj = first if i == 0 and j == 0 else first.copy()
            if obj is not first:
                bpy.context.scene.collection.objects.link(obj)
            x, z = -5.4 + 1.2 * i, -5.4 + 1.2 * j
            obj.location = (x, -z, 0.5)
            obj.material_slots[0].material = materials[(i + j) % 3]


def camera(width, height):
    data = bpy.data.cameras.new("camera")
    data.sensor_fit = "VERTICAL"
    data.angle_y = math.radians(50.0)
    data.clip_start, data.clip_end = 0.1, 1000.0
    obj = bpy.data.objects.new("camera", data)
    obj.location = (0.0, -12.0, 6.0)
    obj.rotation_euler = (math.radians(90.0 - 25.8), 0.0, 0.0)
    bpy.context.scene.collection.objects.link(obj)
    bpy.context.scene.camera = obj


def lights():
    # Sun: irradiance (3.0, 2.9, 2.7) toward (-0.4, -1.0, -0.3) in the bench scene.
    sun = bpy.data.lights.new("sun", "SUN")
    sun.energy = 3.0
    sun.color = (1.0, 2.9 / 3.0, 2.7 / 3.0)
    sun.angle = 0.0
    sun_obj = bpy.data.objects.new("sun", sun)
    sun_obj.rotation_mode = "QUATERNION"
    sun_obj.rotation_quaternion = Vector((-0.4, 0.3, -1.0)).to_track_quat("-Z", "Y")
    bpy.context.scene.collection.objects.link(sun_obj)
    # Point lamp of intensity (20, 12, 6) per steradian at (0, 3, 0): 4 pi times it in watts.
    lamp = bpy.data.lights.new("lamp", "POINT")
    lamp.energy = 4.0 * math.pi * 20.0
    lamp.color = (1.0, 0.6, 0.3)
    lamp.shadow_soft_size = 0.0
    lamp_obj = bpy.data.objects.new("lamp", lamp)
    lamp_obj.location = (0.0, 0.0, 3.0)
    bpy.context.scene.collection.objects.link(lamp_obj)
    world = bpy.data.worlds.new("sky")
    world.use_nodes = True
    world.node_tree.nodes["Background"].inputs["Color"].default_value = (0.5, 0.6, 0.8, 1.0)
    bpy.context.scene.world = world


def settings(width, height, threads):
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.render.resolution_x, scene.render.resolution_y = width, height
    scene.render.resolution_percentage = 100
    scene.render.threads_mode = "FIXED"
    scene.render.threads = threads
    c = scene.cycles
    c.max_bounces = c.diffuse_bounces = c.glossy_bounces = c.transmission_bounces = 6
    c.transparent_max_bounces = 6
    c.caustics_reflective = c.caustics_refractive = True
    c.blur_glossy = 0.0
    c.use_adaptive_sampling = False
    c.use_denoising = False
    c.sample_clamp_direct = c.sample_clamp_indirect = 0.0
    scene.render.use_persistent_data = False


def timed_render(samples, out=None):
    scene = bpy.context.scene
    scene.cycles.samples = samples
    if out:
        scene.render.filepath = out
    start = time.perf_counter()
    bpy.ops.render.render(write_still=bool(out))
    return time.perf_counter() - start


def main():
    args = parse()
    width, height = (int(v) for v in args.size.split("x"))
    bpy.ops.wm.read_factory_settings(use_empty=True)
    ground(material("ground", (0.6, 0.6, 0.6), 0.8))
    spheres([material("red", (0.9, 0.2, 0.15), 0.4),
             material("gold", (0.95, 0.8, 0.5), 0.2, metallic=1.0),
             material("glass", (1.0, 1.0, 1.0), 0.0, transmission=1.0)])
    camera(width, height)
    lights()
    settings(width, height, args.threads)
    timed_render(1)  # loads the kernels, so that neither timed render pays for it
    first = timed_render(1)
    many = timed_render(args.samples + 1, args.out)
    per_sample = (many - first) / args.samples
    paths = width * height / per_sample / 1e6
    print(f"cycles       Blender {bpy.app.version_string}, {args.threads} threads, {width}x{height}, 6 bounces")
    print(f"first sample {first * 1000:.0f} ms (sync, BVH, one sample)")
    print(f"per sample   {per_sample * 1000:.2f} ms  ({paths:.3f} Mpaths/s)")


main()
