// Prints what three.js r182's Raycaster reports for a set of small scenes: each case describes its camera (or a
// ray), the raycaster's near, far and layers, and a tree of meshes; the hits come out with distance, point,
// faceIndex, face, uv and the name of the object hit. The C++ test builds the same scenes from the printed
// descriptions and compares.
//
// Regenerate the committed reference with:
//   node tests/render/raycast_reference.mjs > tests/render/raycast_reference.json

import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname( fileURLToPath( import.meta.url ) );
const threeSrc = path.join( here, '..', '..', 'third_party_npm', 'node_modules', 'three', 'src' );
const THREE = await import( pathToFileURL( path.join( threeSrc, 'Three.Core.js' ) ).href );

const box = ( name, extra = {} ) => ( { name, geometry: { kind: 'Box', parameters: [ 1, 1, 1 ] }, ...extra } );

// A custom non-indexed quad (two triangles) in the z = 0 plane with uvs, facing +z.
const quad = {
	kind: 'Custom',
	position: [ - 1, - 1, 0, 1, - 1, 0, 1, 1, 0, - 1, - 1, 0, 1, 1, 0, - 1, 1, 0 ],
	uv: [ 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1 ],
	index: null,
	groups: [],
};

const perspective = ( position, target = [ 0, 0, 0 ], extra = {} ) =>
	( { type: 'perspective', fov: 50, aspect: 1.5, near: 0.1, far: 100, position, target, ...extra } );

const cases = [
	{
		name: 'box hit from a perspective camera',
		camera: perspective( [ 3, 2, 5 ] ),
		coords: [ [ 0, 0 ], [ 0.1, - 0.05 ], [ - 0.12, 0.08 ], [ 0.6, 0.6 ] ],
		objects: [ box( 'box' ) ],
	},
	{
		name: 'transformed sphere',
		camera: perspective( [ 0, 1, 6 ], [ 0.5, 0, 0 ] ),
		coords: [ [ 0, 0 ], [ 0.05, 0.1 ], [ - 0.2, - 0.1 ], [ 0.3, 0 ] ],
		objects: [ {
			name: 'sphere', geometry: { kind: 'Sphere', parameters: [ 1, 16, 12 ] },
			position: [ 0.5, 0, 0 ], rotation: [ 0.3, 0.7, - 0.2 ], scale: [ 1.5, 0.8, 1.2 ],
		} ],
	},
	{
		name: 'sides of a plane seen from behind',
		camera: perspective( [ 0, 0, - 4 ] ),
		coords: [ [ 0.02, 0.03 ] ],
		objects: [
			{ name: 'front', geometry: { kind: 'Plane', parameters: [ 2, 2 ] }, side: 0 },
			{ name: 'back', geometry: { kind: 'Plane', parameters: [ 2, 2 ] }, side: 1, position: [ 0, 0, 0.5 ] },
			{ name: 'double', geometry: { kind: 'Plane', parameters: [ 2, 2 ] }, side: 2, position: [ 0, 0, 1 ] },
		],
	},
	{
		name: 'double-sided box: entry and exit, sorted',
		camera: perspective( [ 2, 1.5, 4 ] ),
		coords: [ [ 0, 0 ], [ 0.05, 0.02 ] ],
		objects: [ box( 'box', { side: 2 } ) ],
	},
	{
		name: 'near and far limit the hits',
		camera: perspective( [ 0, 0, 5 ] ),
		raycaster: { near: 5, far: 5.6 },
		coords: [ [ 0.01, 0.02 ] ],
		objects: [ box( 'inside-range', { side: 2 } ), box( 'beyond-far', { side: 2, position: [ 0, 0, - 3 ] } ) ],
	},
	{
		name: 'layers: only nodes sharing a layer are tested, children are visited anyway',
		camera: perspective( [ 0, 0, 6 ] ),
		raycaster: { layers: 2 },
		coords: [ [ 0.03, 0.01 ], [ 0.02, - 0.04 ] ],
		objects: [ box( 'parent-layer-0', { layers: 1, scale: [ 3, 3, 0.5 ], children: [
			box( 'child-layer-1', { layers: 2, position: [ 0, 0, 2 ] } ),
			box( 'child-layer-0', { layers: 1, position: [ 0, 0, 4 ] } ),
		] } ) ],
	},
	{
		name: 'recursive children with transforms',
		camera: perspective( [ 1, 2, 7 ], [ 0, 0, 0 ] ),
		coords: [ [ 0, 0 ], [ 0.15, 0.0 ], [ - 0.1, 0.1 ], [ 0.07, - 0.12 ] ],
		objects: [ { name: 'group', position: [ 0, - 0.5, 0 ], rotation: [ 0, 0.4, 0 ], children: [
			box( 'a', { position: [ 0, 0.5, 0 ], children: [
				{ name: 'a.sphere', geometry: { kind: 'Sphere', parameters: [ 0.4, 12, 8 ] }, position: [ 0.9, 0.1, 0.2 ] },
			] } ),
			box( 'b', { position: [ 0.8, 1.2, - 1 ], rotation: [ 0.5, 0, 0.3 ], scale: [ 0.5, 1.5, 1 ] } ),
		] } ],
	},
	{
		name: 'non-recursive: children ignored',
		camera: perspective( [ 0, 0, 6 ] ),
		recursive: false,
		coords: [ [ 0.01, 0.02 ] ],
		objects: [ box( 'root', { children: [ box( 'child', { position: [ 0, 0, 2 ] } ) ] } ) ],
	},
	{
		name: 'orthographic camera',
		camera: { type: 'orthographic', left: - 2, right: 2, top: 1.5, bottom: - 1.5, near: 0.1, far: 50,
			position: [ 4, 3, 5 ], target: [ 0, 0, 0 ], zoom: 1.25 },
		coords: [ [ 0, 0 ], [ 0.2, 0.1 ], [ - 0.3, - 0.2 ], [ 0.9, 0.9 ] ],
		objects: [ box( 'box', { scale: [ 2, 1, 1 ] } ), { name: 'sphere', geometry: { kind: 'Sphere', parameters: [ 0.5, 10, 8 ] }, position: [ 1.2, 0, 0 ] } ],
	},
	{
		name: 'multi-material box: each group culls by its own side',
		camera: perspective( [ 0.3, 0.2, 4 ] ),
		coords: [ [ 0, 0 ], [ 0.01, 0.02 ] ],
		objects: [ box( 'multi', { materials: [ 0, 0, 0, 0, 2, 2 ] } ) ],
	},
	{
		name: 'draw range of an indexed box',
		camera: perspective( [ 0.3, 0.2, 4 ] ),
		coords: [ [ 0, 0 ] ],
		objects: [
			box( 'front-face-only', { side: 2, drawRange: [ 24, 6 ] } ),
			box( 'range-outside', { side: 2, drawRange: [ 0, 12 ], position: [ 0, 0, - 3 ] } ),
		],
	},
	{
		name: 'non-indexed geometry with uv and groups',
		camera: perspective( [ 0.2, 0.3, 3 ] ),
		coords: [ [ 0, 0 ], [ 0.2, 0.25 ], [ - 0.3, - 0.3 ] ],
		objects: [
			{ name: 'quad', geometry: quad, side: 0 },
			{ name: 'quad-groups', geometry: { ...quad, groups: [ [ 0, 3, 1 ], [ 3, 3, 0 ] ] }, materials: [ 0, 0 ], position: [ 0, 0, - 1 ] },
		],
	},
	{
		name: 'ray set directly, from inside a sphere',
		ray: { origin: [ 0.1, 0.2, 0.1 ], direction: [ 0.3, - 0.5, 0.8 ] },
		coords: [ null ],
		objects: [ { name: 'sphere', geometry: { kind: 'Sphere', parameters: [ 2, 12, 8 ] }, side: 1 } ],
	},
];

function makeGeometry( g ) {

	switch ( g.kind ) {

		case 'Box': return new THREE.BoxGeometry( ...g.parameters );
		case 'Sphere': return new THREE.SphereGeometry( ...g.parameters );
		case 'Plane': return new THREE.PlaneGeometry( ...g.parameters );
		case 'Custom': {

			const geometry = new THREE.BufferGeometry();
			geometry.setAttribute( 'position', new THREE.Float32BufferAttribute( g.position, 3 ) );
			if ( g.uv ) geometry.setAttribute( 'uv', new THREE.Float32BufferAttribute( g.uv, 2 ) );
			if ( g.index ) geometry.setIndex( g.index );
			for ( const [ start, count, materialIndex ] of g.groups ) geometry.addGroup( start, count, materialIndex );
			return geometry;

		}

	}

	throw new Error( 'unknown geometry ' + g.kind );

}

function makeObject( d ) {

	let object;
	if ( d.geometry ) {

		const geometry = makeGeometry( d.geometry );
		if ( d.drawRange ) geometry.setDrawRange( ...d.drawRange );
		const material = d.materials ?
			d.materials.map( ( side ) => new THREE.MeshBasicMaterial( { side } ) ) :
			new THREE.MeshBasicMaterial( { side: d.side ?? 0 } );
		object = new THREE.Mesh( geometry, material );

	} else {

		object = new THREE.Group();

	}

	object.name = d.name;
	if ( d.position ) object.position.fromArray( d.position );
	if ( d.rotation ) object.rotation.fromArray( d.rotation );
	if ( d.scale ) object.scale.fromArray( d.scale );
	if ( d.layers !== undefined ) object.layers.mask = d.layers;
	for ( const child of d.children ?? [] ) object.add( makeObject( child ) );
	return object;

}

function makeCamera( c ) {

	let camera;
	if ( c.type === 'perspective' ) {

		camera = new THREE.PerspectiveCamera( c.fov, c.aspect, c.near, c.far );

	} else {

		camera = new THREE.OrthographicCamera( c.left, c.right, c.top, c.bottom, c.near, c.far );

	}

	if ( c.zoom ) camera.zoom = c.zoom;
	camera.updateProjectionMatrix();
	camera.position.fromArray( c.position );
	camera.lookAt( new THREE.Vector3( ...c.target ) );
	camera.updateMatrixWorld();
	return camera;

}

const v3 = ( v ) => [ v.x, v.y, v.z ];

const out = { three: THREE.REVISION, cases: [] };
for ( const c of cases ) {

	const roots = c.objects.map( makeObject );
	for ( const root of roots ) root.updateMatrixWorld();
	const raycaster = new THREE.Raycaster();
	if ( c.raycaster?.near !== undefined ) raycaster.near = c.raycaster.near;
	if ( c.raycaster?.far !== undefined ) raycaster.far = c.raycaster.far;
	if ( c.raycaster?.layers !== undefined ) raycaster.layers.mask = c.raycaster.layers;
	const camera = c.camera ? makeCamera( c.camera ) : null;

	const casts = [];
	for ( const coords of c.coords ) {

		if ( camera ) {

			raycaster.setFromCamera( new THREE.Vector2( ...coords ), camera );

		} else {

			raycaster.set( new THREE.Vector3( ...c.ray.origin ), new THREE.Vector3( ...c.ray.direction ).normalize() );

		}

		const hits = raycaster.intersectObjects( roots, c.recursive ?? true );
		casts.push( {
			coords,
			ray: { origin: v3( raycaster.ray.origin ), direction: v3( raycaster.ray.direction ) },
			hits: hits.map( ( h ) => ( {
				object: h.object.name,
				distance: h.distance,
				point: v3( h.point ),
				faceIndex: h.faceIndex,
				face: { a: h.face.a, b: h.face.b, c: h.face.c, normal: v3( h.face.normal ), materialIndex: h.face.materialIndex },
				uv: h.uv ? [ h.uv.x, h.uv.y ] : null,
				normal: h.normal ? v3( h.normal ) : null,
			} ) ),
		} );

	}

	out.cases.push( { ...c, casts } );

}

process.stdout.write( JSON.stringify( out, null, 1 ) + '\n' );
