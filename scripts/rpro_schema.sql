-- The Retail Pro 9 tables the connector reads, under their Oracle names, with
-- the primary keys and indexes of the real schema that its queries rely on.
-- Dates are text "YYYY-MM-DD HH:MM:SS".

create table subsidiary (
  sbs_no integer primary key,
  sbs_name text not null
);

create table store (
  sbs_no integer not null,
  store_no integer not null,
  store_code text,
  store_name text,
  active integer not null default 1,
  primary key (sbs_no, store_no)
);

create table controller (
  controller_no integer primary key,
  sbs_no integer not null,
  store_no integer not null,
  is_local integer not null default 0
);

create table version (
  component_id integer primary key,
  component_type text,
  version text
);

create table vendor (
  vend_code text primary key,
  vend_name text,
  active integer not null default 1,
  archived integer
);

create table inventory (
  item_sid integer primary key,
  upc text,
  description1 text
);

create table invn_sbs (
  item_sid integer not null,
  sbs_no integer not null,
  local_upc text,
  vend_code text,
  active integer not null default 1,
  primary key (item_sid, sbs_no)
);
create index invn_sbs_sbs_vend on invn_sbs (sbs_no, vend_code, local_upc);

create table invn_sbs_qty (
  item_sid integer not null,
  sbs_no integer not null,
  store_no integer not null,
  qty integer,
  primary key (item_sid, sbs_no, store_no)
);

create table so (
  so_sid integer primary key,
  sbs_no integer not null,
  store_no integer not null,
  so_type integer not null,
  status integer not null default 0,
  active integer,
  cancel_date text
);

create table so_item (
  so_sid integer not null,
  item_pos integer not null,
  item_sid integer not null,
  ord_qty integer,
  sent_qty integer,
  primary key (so_sid, item_pos)
);
create index so_item_item on so_item (item_sid);

create table tord (
  to_sid integer primary key,
  sbs_no integer not null,
  store_no integer not null,
  held integer,
  active integer
);

create table tord_item (
  to_sid integer not null,
  item_pos integer not null,
  item_sid integer not null,
  primary key (to_sid, item_pos)
);
create index tord_item_item on tord_item (item_sid);

create table tord_qty (
  to_sid integer not null,
  item_pos integer not null,
  store_no integer not null,
  ord_qty integer,
  sent_qty integer,
  primary key (to_sid, item_pos, store_no)
);
